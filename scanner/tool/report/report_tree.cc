#include "report_tree.h"

#include <algorithm>
#include <queue>

#include "terminal_text.h"

namespace {

constexpr std::uint32_t kNotEntered = TARVO_NODE_OTHER_FILE_SYSTEM | TARVO_NODE_SEEN_BEFORE;
constexpr std::uint32_t kUnreadable = TARVO_NODE_UNREADABLE_FOLDER | TARVO_NODE_NOT_EXAMINED;

FileNodeFacts factsOf(const FileNodeHandle* node) {
    FileNodeFacts facts{};
    facts.size = sizeof facts;
    if (!getNodeFacts(node, &facts)) facts = FileNodeFacts{};
    if ((facts.flags & TARVO_NODE_MEASURED) == 0) {
        // A classic scan knows one size.
        facts.apparentSize = facts.diskUsage = facts.nodeSize;
    }
    return facts;
}

ReportNode nodeFrom(std::string name, const FileNodeFacts& facts, bool apparentSizes) {
    ReportNode node;
    node.name = std::move(name);
    node.apparentSize = facts.apparentSize;
    node.diskUsage = facts.diskUsage;
    node.size = apparentSizes ? facts.apparentSize : facts.diskUsage;
    node.itemCount = facts.itemCount;
    node.flags = facts.flags & ~TARVO_NODE_MEASURED;
    return node;
}

bool canOpen(const FileNodeHandle* handle, const ReportNode& node) {
    return (node.flags & TARVO_NODE_FOLDER) != 0 && (node.flags & kNotEntered) == 0 && getChildrenCount(handle) > 0;
}

// A folder waiting to be opened, with its handle (owned).
struct PendingFolder {
    std::uint64_t size;
    ReportNode* node;
    FileNodeHandle* handle;
    bool operator<(const PendingFolder& other) const { return size < other.size; }
};

struct Child {
    FileNodeHandle* handle;
    FileNodeFacts facts;
    std::uint64_t size;
};

// About what a tile adds to the report's data besides its name: sizes, counts, punctuation.
constexpr std::size_t kBytesPerTile = 48;

std::string mergedLabel(std::size_t count) {
    return "(" + std::to_string(count) + (count == 1 ? " smaller item)" : " smaller items)");
}

// Counts what could not be read below node, entering only folders flagged as having such items.
std::uint64_t countUnreadable(const FileNodeHandle* root) {
    std::uint64_t count = 0;
    if ((factsOf(root).flags & kUnreadable) != 0) ++count;
    std::vector<FileNodeHandle*> stack;
    auto pushChildren = [&stack, &count](const FileNodeHandle* folder) {
        const int32_t children = getChildrenCount(folder);
        for (int32_t i = 0; i < children; ++i) {
            FileNodeHandle* child = getChildNode(folder, i);
            const std::uint32_t flags = factsOf(child).flags;
            if ((flags & kUnreadable) != 0) ++count;
            if ((flags & TARVO_NODE_ERROR_BELOW) != 0) {
                stack.push_back(child);
            } else {
                releaseFileNode(child);
            }
        }
    };
    if ((factsOf(root).flags & TARVO_NODE_ERROR_BELOW) != 0) pushChildren(root);
    while (!stack.empty()) {
        FileNodeHandle* folder = stack.back();
        stack.pop_back();
        pushChildren(folder);
        releaseFileNode(folder);
    }
    return count;
}

}  // namespace

ReportTree buildReportTree(const FileNodeHandle* root, const std::string& rootName, bool apparentSizes,
                           const ReportTreeLimits& limits, const CancellationToken* token) {
    ReportTree tree;
    tree.apparentSizes = apparentSizes;
    tree.root = nodeFrom(escapedForTerminal(rootName), factsOf(root), apparentSizes);
    tree.unreadableCount = countUnreadable(root);
    const std::size_t maxPerFolder = std::max<std::size_t>(limits.maxPerFolder, 1);

    // Largest folders first, so a report that runs out of room has left out only small ones.
    std::priority_queue<PendingFolder> pending;
    std::size_t nodes = 1;
    std::size_t bytes = tree.root.name.size() + kBytesPerTile;
    // The root's handle stays the caller's: null in the queue.
    if (canOpen(root, tree.root)) pending.push({tree.root.size, &tree.root, nullptr});
    std::vector<Child> children;
    while (!pending.empty()) {
        if (isTokenCancelled(token)) {
            for (; !pending.empty(); pending.pop()) releaseFileNode(pending.top().handle);
            break;
        }
        const PendingFolder folder = pending.top();
        pending.pop();
        const FileNodeHandle* handle = folder.handle != nullptr ? folder.handle : root;
        // Each opened folder takes at least one more tile.
        if (nodes >= limits.maxNodes || bytes + kBytesPerTile > limits.maxBytes) {
            folder.node->flags |= kReportContentsLeftOut;
            releaseFileNode(folder.handle);
            continue;
        }
        children.clear();
        const int32_t count = getChildrenCount(handle);
        for (int32_t i = 0; i < count; ++i) {
            FileNodeHandle* child = getChildNode(handle, i);
            const FileNodeFacts facts = factsOf(child);
            children.push_back({child, facts, apparentSizes ? facts.apparentSize : facts.diskUsage});
        }
        // The scan orders by the size it weighed; the report's may be the other one.
        std::stable_sort(children.begin(), children.end(),
                         [](const Child& a, const Child& b) { return a.size > b.size; });

        const std::size_t room = limits.maxNodes - nodes;
        const double threshold = limits.minShare * static_cast<double>(folder.node->size);
        std::size_t kept = 0;
        while (kept < children.size() && kept < maxPerFolder && children[kept].size > 0 &&
               static_cast<double>(children[kept].size) >= threshold) {
            ++kept;
        }
        // Keeping all but one would merge that one alone: keep it instead, if there is room.
        if (kept + 1 == children.size() && kept < maxPerFolder) ++kept;
        const bool merges = kept < children.size();
        if (kept + (merges ? 1 : 0) > room) kept = room - 1;
        bool mergesNow = kept < children.size();

        std::vector<ReportNode>& shown = folder.node->children;
        shown.reserve(kept + (mergesNow ? 1 : 0));
        for (std::size_t i = 0; i < kept; ++i) {
            const std::string name = getNodeName(children[i].handle);
            ReportNode node = nodeFrom(escapedForTerminal(name), children[i].facts, apparentSizes);
            // What does not fit joins the merged tile, which always has room.
            if (bytes + node.name.size() + 2 * kBytesPerTile > limits.maxBytes) {
                kept = i;
                break;
            }
            bytes += node.name.size() + kBytesPerTile;
            shown.push_back(std::move(node));
        }
        mergesNow = kept < children.size();
        if (mergesNow) {
            ReportNode merged;
            merged.name = mergedLabel(children.size() - kept);
            merged.flags = kReportMerged;
            for (std::size_t i = kept; i < children.size(); ++i) {
                merged.size += children[i].size;
                merged.apparentSize += children[i].facts.apparentSize;
                merged.diskUsage += children[i].facts.diskUsage;
                merged.itemCount += 1 + children[i].facts.itemCount;
            }
            bytes += merged.name.size() + kBytesPerTile;
            shown.push_back(std::move(merged));
        }
        nodes += shown.size();
        // shown is complete: pointers into it stay valid.
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i < kept && canOpen(children[i].handle, shown[i])) {
                pending.push({shown[i].size, &shown[i], children[i].handle});
            } else {
                releaseFileNode(children[i].handle);
            }
        }
        releaseFileNode(folder.handle);
    }
    return tree;
}
