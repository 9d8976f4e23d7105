#include "file_node.h"

FileNode::FileNode(const std::string& path, const std::string& name, std::uint64_t size,
                   bool isDirectory)
    : path(path), name(name), size(size), isDirectory(isDirectory) {}
