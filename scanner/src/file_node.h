#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export.h"

// One node of the size tree. Always held through std::shared_ptr: a parent's child list, a
// host's handle and a worker's result each own one reference. A node is written only by the
// thread that builds it; once the scan has returned the tree never changes.
struct TARVO_EXPORT FileNode {
    FileNode(const std::string& path, const std::string& name, std::uint64_t size, bool isDirectory);

    std::string path;
    std::string name;  // the same text as path at every construction site
    std::uint64_t size;
    bool isDirectory;
    std::vector<std::shared_ptr<FileNode>> children;
};
