#include "file_node.h"

#include <stdexcept>
#include <utility>

FileNode::FileNode(const std::string& path, const std::string& name, std::uint64_t size,
                   bool isDirectory)
    : path(path), name(this->path), size(size), isDirectory(isDirectory) {
    if (&name != &path && name != path) {
        throw std::invalid_argument("a node's name must be its path");
    }
}

FileNode::FileNode(std::string&& path, std::uint64_t size, bool isDirectory)
    : path(std::move(path)), name(this->path), size(size), isDirectory(isDirectory) {}
