/*
 * Holds the ids of one folder's visible children in display order. show() collects and filters
 * them, then sorts; sort() alone reorders the rows already held, so a change of hideHidden needs
 * show() again. The rows are a snapshot: removing an item from the tree leaves its row until
 * erase() or the next show().
 */
#include "folder_listing.h"

#include <algorithm>

void FolderListing::show(SizeTree& tree, NodeId folder, SortOrder order) {
    folder_ = folder;
    rows_.clear();
    tree.open(folder);
    const SizeTree::Node& node = tree.node(folder);
    rows_.reserve(node.childCount);
    // Children have consecutive ids, and removed ones keep theirs, so they are skipped here.
    for (NodeId child = node.firstChild; child < node.firstChild + node.childCount; ++child) {
        if (tree.node(child).removed) continue;
        if (order.hideHidden && tree.name(child).starts_with('.')) continue;
        rows_.push_back(child);
    }
    sort(tree, order);
}

void FolderListing::sort(const SizeTree& tree, SortOrder order) {
    // Largest (most, newest) first, then by name; by name in byte order. Reversed is the
    // exact reverse; folders first holds either way.
    const auto byName = [&](NodeId a, NodeId b) {
        const auto nameA = tree.name(a);
        const auto nameB = tree.name(b);
        if (nameA != nameB) return nameA < nameB;
        // Equal names fall back to the id, so the order is the same on every sort although
        // std::sort is not stable.
        return a < b;
    };
    const auto value = [&](NodeId id) -> std::uint64_t {
        const SizeTree::Node& node = tree.node(id);
        switch (order.key) {
            case SortKey::items:
                return node.items;
            case SortKey::modified:
                // Flipping the top bit makes signed times compare correctly as unsigned: -1
                // becomes 2^63 - 1 and 0 becomes 2^63, so times before 1970 rank as older.
                return static_cast<std::uint64_t>(node.modified) ^ (1ull << 63);
            default:
                return node.size(order.diskUsage);
        }
    };
    const auto inOrder = [&](NodeId a, NodeId b) {
        if (order.key == SortKey::name) return byName(a, b);
        const std::uint64_t valueA = value(a);
        const std::uint64_t valueB = value(b);
        if (valueA != valueB) return valueA > valueB;
        return byName(a, b);
    };
    const auto compare = [&](NodeId a, NodeId b) {
        if (order.foldersFirst) {
            const bool folderA = tree.node(a).isDirectory;
            const bool folderB = tree.node(b).isDirectory;
            if (folderA != folderB) return folderA;
        }
        // Swapping the arguments keeps equal items equal; negating the answer would break the
        // strict order std::sort requires.
        return order.reversed ? inOrder(b, a) : inOrder(a, b);
    };
    std::sort(rows_.begin(), rows_.end(), compare);
}

void FolderListing::erase(NodeId id) {
    const auto at = std::find(rows_.begin(), rows_.end(), id);
    if (at != rows_.end()) rows_.erase(at);
}

int FolderListing::rowOf(NodeId id) const {
    const auto at = std::find(rows_.begin(), rows_.end(), id);
    return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}
