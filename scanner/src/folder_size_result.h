#pragma once

#include <memory>

#include "export.h"
#include "file_node.h"

// The outcome of one scan: the root of the size tree (empty when the scan produced none) and
// the scan's wall time.
struct TARVO_EXPORT FolderSizeResult {
    FolderSizeResult(std::shared_ptr<FileNode> rootNode, double elapsedTimeMs);

    std::shared_ptr<FileNode> rootNode;
    double elapsedTimeMs;
};
