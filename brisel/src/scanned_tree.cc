#include "scanned_tree.h"

#include <vector>

namespace {

// One open folder of the walk, with the handle that keeps it alive.
struct OpenFolder {
    FileNodeHandle* node;
    std::int32_t next = 0;
    std::int32_t count = 0;
};

// The node's facts as the tree keeps them; `total` false: its own sizes only (a folder's
// children add theirs).
ItemFacts factsOf(const FileNodeHandle* node) {
    FileNodeFacts facts{};
    facts.size = sizeof facts;
    ItemFacts item;
    if (!getNodeFacts(node, &facts)) return item;
    if ((facts.flags & TARVO_NODE_MEASURED) == 0) {
        // A scan without the disk-usage rules knows one size only.
        facts.apparentSize = facts.diskUsage = facts.nodeSize;
    }
    item.apparent = facts.apparentSize;
    item.disk = facts.diskUsage;
    item.items = facts.itemCount;
    item.modified = facts.modifiedTime;
    item.flags = facts.flags;
    return item;
}

}  // namespace

NodeId copyScannedTree(const FolderSizeResult* result, const std::string& rootName, SizeTree& tree) {
    FileNodeHandle* root = getResultRootNode(result);
    if (root == nullptr) return kNoNode;
    TreeBuilder builder(tree);
    if (!isNodeDirectory(root)) {
        builder.addItem(rootName, factsOf(root));
        releaseFileNode(root);
        return builder.finish();
    }
    // A loop rather than recursion, so no tree is too deep for the stack.
    std::vector<OpenFolder> open;
    builder.openFolder(rootName, factsOf(root), static_cast<std::size_t>(getChildrenCount(root)));
    open.push_back({root, 0, getChildrenCount(root)});
    while (!open.empty()) {
        OpenFolder& folder = open.back();
        if (folder.next == folder.count) {
            // The scan's totals count each hard-linked inode once; a sum would not.
            builder.closeFolder(factsOf(folder.node));
            releaseFileNode(folder.node);
            open.pop_back();
            continue;
        }
        FileNodeHandle* child = getChildNode(folder.node, folder.next++);
        const std::string_view name = getNodeName(child);
        if (isNodeDirectory(child)) {
            const std::int32_t count = getChildrenCount(child);
            builder.openFolder(name, factsOf(child), static_cast<std::size_t>(count));
            open.push_back({child, 0, count});
        } else {
            builder.addItem(name, factsOf(child));
            releaseFileNode(child);
        }
    }
    return builder.finish();
}
