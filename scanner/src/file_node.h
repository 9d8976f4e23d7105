#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export.h"

// One node of the size tree. Always held through std::shared_ptr: a parent's child list, a
// host's handle and a worker's result each own one reference. A node is written only by the
// thread that builds it; once the scan has returned the tree never changes.
struct TARVO_EXPORT FileNode {
    // name must hold the same text as path, as it does at every construction site; it is kept
    // as a view of path so a tree stores each path once (std::invalid_argument otherwise).
    FileNode(const std::string& path, const std::string& name, std::uint64_t size, bool isDirectory);
    // The same with the path's text taken over rather than copied, for the walk's own nodes.
    FileNode(std::string&& path, std::uint64_t size, bool isDirectory);
    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    std::string path;
    std::string_view name;
    std::uint64_t size;
    bool isDirectory;
    std::vector<std::shared_ptr<FileNode>> children;
};
