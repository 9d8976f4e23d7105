#pragma once

#include <string>

#include "size_tree.h"
#include "tarvo.h"

// Copies a scan's tree (through tarvo's C interface) into `tree`, under `rootName` for its top
// item, and answers that item's id. The scan's result can be released afterwards.
NodeId copyScannedTree(const FolderSizeResult* result, const std::string& rootName, SizeTree& tree);
