#include "file_node.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "../include/tarvo.h"

FileNode::FileNode(const std::string& path, const std::string& name, std::uint64_t size, bool isDirectory)
    : path(path), name(this->path), size(size), isDirectory(isDirectory) {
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

MeasuredNode::~MeasuredNode() { delete fullPath_.load(std::memory_order_acquire); }

const std::string& MeasuredNode::fullPathBelow(const std::string& parentPath) const {
    if (const std::string* known = knownFullPath()) return *known;
    // The platform's path-append rule: one "/" between, none added after a trailing "/".
    auto made = std::make_unique<std::string>(parentPath);
    if (made->empty() || made->back() != '/') made->push_back('/');
    made->append(path);
    std::string* expected = nullptr;
    if (fullPath_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
        return *made.release();
    }
    return *expected;  // another thread made it first
}
