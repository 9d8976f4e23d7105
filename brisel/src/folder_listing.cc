#include "folder_listing.h"

#include <algorithm>

void FolderListing::show(const SizeTree& tree, NodeId folder, SortOrder order) {
    folder_ = folder;
    rows_.clear();
    const SizeTree::Node& node = tree.node(folder);
    rows_.reserve(node.childCount);
    for (NodeId child = node.firstChild; child < node.firstChild + node.childCount; ++child) {
        if (!tree.node(child).removed) rows_.push_back(child);
    }
    sort(tree, order);
}

void FolderListing::sort(const SizeTree& tree, SortOrder order) {
    // Largest first, then by name; by name in byte order. Reversed is the exact reverse.
    const auto bySize = [&](NodeId a, NodeId b) {
        const std::uint64_t sizeA = tree.node(a).size;
        const std::uint64_t sizeB = tree.node(b).size;
        if (sizeA != sizeB) return sizeA > sizeB;
        return tree.name(a) < tree.name(b);
    };
    const auto byName = [&](NodeId a, NodeId b) {
        const auto nameA = tree.name(a);
        const auto nameB = tree.name(b);
        if (nameA != nameB) return nameA < nameB;
        return a < b;
    };
    if (order.key == SortKey::size) {
        std::sort(rows_.begin(), rows_.end(), bySize);
    } else {
        std::sort(rows_.begin(), rows_.end(), byName);
    }
    if (order.reversed) std::reverse(rows_.begin(), rows_.end());
}

void FolderListing::erase(NodeId id) {
    const auto at = std::find(rows_.begin(), rows_.end(), id);
    if (at != rows_.end()) rows_.erase(at);
}

int FolderListing::rowOf(NodeId id) const {
    const auto at = std::find(rows_.begin(), rows_.end(), id);
    return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}
