#pragma once

#include <atomic>
#include <memory>
#include <string>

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
    // A record's full path, made the first time this handle is asked for it and gone with the
    // handle: a tree whose every path was asked for holds none of them once its handles go.
    mutable std::atomic<const std::string*> path{nullptr};

    ~FileNodeHandle() { delete path.load(); }
};
