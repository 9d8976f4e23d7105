#pragma once

#include <memory>

#include "file_node.h"

// The heap box behind a node handle: one reference to its node, so the handle keeps the node
// and its subtree alive however the other handles are released.
struct FileNodeHandle {
    std::shared_ptr<FileNode> node;
};
