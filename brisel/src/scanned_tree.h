#pragma once

#include <string>

#include "size_tree.h"
#include "tarvo.h"

// Puts a scan's tree (through tarvo's C interface) into `tree` as a top item named `rootName`,
// and answers its id. Nothing is copied beyond the top item: each folder's children come in
// when the folder is opened, read from the scan's tree, which the handles kept for the folders
// not opened yet keep alive. The scan's result can be released at once.
NodeId attachScannedTree(const FolderSizeResult* result, const std::string& rootName, SizeTree& tree);
