#pragma once

#include <memory>

#include "compact_tree/compact_tree.h"
#include "file_node.h"

// The heap box behind a node handle: one reference to its node's tree, so the handle keeps the
// node and its subtree alive however the other handles are released. A node of the classic
// scans is its own tree; a node of a compact tree is a record inside it.
struct FileNodeHandle {
    std::shared_ptr<FileNode> node;
    std::shared_ptr<const CompactTree> tree;
    const CompactNode* record = nullptr;  // in tree
    const NodeDetails* folder = nullptr;  // the details of the folder record lies in
    bool isRoot = false;                  // answered by getResultRootNode
};
