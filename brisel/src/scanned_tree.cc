#include "scanned_tree.h"

#include <vector>

#include "node_name.h"

namespace {

// One open folder of the walk, with the handle that keeps it alive.
struct OpenFolder {
    FileNodeHandle* node;
    std::int32_t next = 0;
    std::int32_t count = 0;
};

}  // namespace

NodeId copyScannedTree(const FolderSizeResult* result, const std::string& rootName,
                       SizeTree& tree) {
    FileNodeHandle* root = getResultRootNode(result);
    if (root == nullptr) return kNoNode;
    TreeBuilder builder(tree);
    if (!isNodeDirectory(root)) {
        builder.addFile(rootName, getNodeSize(root));
        releaseFileNode(root);
        return builder.finish();
    }
    // A loop rather than recursion, so no tree is too deep for the stack.
    std::vector<OpenFolder> open;
    builder.openFolder(rootName, 0, static_cast<std::size_t>(getChildrenCount(root)));
    open.push_back({root, 0, getChildrenCount(root)});
    while (!open.empty()) {
        OpenFolder& folder = open.back();
        if (folder.next == folder.count) {
            builder.closeFolder(getNodeSize(folder.node));
            releaseFileNode(folder.node);
            open.pop_back();
            continue;
        }
        FileNodeHandle* child = getChildNode(folder.node, folder.next++);
        const std::string_view name = childName(getNodePath(child), getNodePath(folder.node));
        if (isNodeDirectory(child)) {
            const std::int32_t count = getChildrenCount(child);
            builder.openFolder(name, 0, static_cast<std::size_t>(count));
            open.push_back({child, 0, count});
        } else {
            builder.addFile(name, getNodeSize(child));
            releaseFileNode(child);
        }
    }
    return builder.finish();
}
