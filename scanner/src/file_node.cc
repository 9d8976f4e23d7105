/*
 * Builds nodes whose name is a view into their own path member, which is declared first and so is
 * ready.
 */
#include "file_node.h"

#include <stdexcept>
#include <utility>

#include "../include/tarvo.h"

FileNode::FileNode(const std::string& path, const std::string& name, std::uint64_t size, bool isDirectory)
    : path(path), name(this->path), size(size), isDirectory(isDirectory) {
    // Passing the same string object twice skips the text comparison; a throw here discards the
    // half-built node.
    if (&name != &path && name != path) {
        throw std::invalid_argument("a node's name must be its path");
    }
}

FileNode::FileNode(std::string&& path, std::uint64_t size, bool isDirectory)
    : path(std::move(path)), name(this->path), size(size), isDirectory(isDirectory) {}

MeasuredNode::MeasuredNode(std::string&& pathOrName, std::uint64_t size, const NodeFacts& facts)
    : FileNode(std::move(pathOrName), size, (facts.flags & TARVO_NODE_FOLDER) != 0), facts(facts) {
    hasFacts = true;
}
