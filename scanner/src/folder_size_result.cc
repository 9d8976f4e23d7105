/*
 * Stores a scan's root and time, leaving compactTree null until assigned.
 */
#include "folder_size_result.h"

#include <utility>

FolderSizeResult::FolderSizeResult(std::shared_ptr<FileNode> rootNode, double elapsedTimeMs)
    : rootNode(std::move(rootNode)), elapsedTimeMs(elapsedTimeMs) {}
