#pragma once

#include <memory>

#include "compact_tree/compact_tree.h"
#include "file_node.h"

// The outcome of one scan: the root of the size tree (empty when the scan produced none) and
// the scan's wall time. A disk-usage scan's tree is compact: compactTree holds it, and
// rootNode is empty.
struct FolderSizeResult {
    FolderSizeResult(std::shared_ptr<FileNode> rootNode, double elapsedTimeMs);

    std::shared_ptr<FileNode> rootNode;
    double elapsedTimeMs;
    std::shared_ptr<const CompactTree> compactTree;

    bool empty() const { return !rootNode && !compactTree; }
};
