#include "size_tree.h"

#include <algorithm>
#include <stdexcept>

std::string SizeTree::path(NodeId id) const {
    std::vector<NodeId> chain;
    for (NodeId at = id; at != kNoNode; at = nodes_[at].parent) chain.push_back(at);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin() && !text.ends_with('/')) text += '/';
        text += name(*it);
    }
    return text;
}

void SizeTree::addToAncestors(NodeId id, std::int64_t sizeChange, std::int64_t itemChange) {
    for (NodeId at = nodes_[id].parent; at != kNoNode; at = nodes_[at].parent) {
        Node& folder = nodes_[at];
        // The sums hold by construction; wrapping past zero would only hide a fault.
        folder.size = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, static_cast<std::int64_t>(folder.size) + sizeChange));
        folder.items = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, static_cast<std::int64_t>(folder.items) + itemChange));
    }
}

void SizeTree::remove(NodeId id) {
    Node& item = nodes_[id];
    if (item.removed || id == root_) return;
    item.removed = true;
    item.marked = false;
    addToAncestors(id, -static_cast<std::int64_t>(item.size),
                   -static_cast<std::int64_t>(item.items + 1));
}

void SizeTree::replace(NodeId id, NodeId replacement) {
    Node& old = nodes_[id];
    const Node& fresh = nodes_[replacement];
    const std::int64_t sizeChange =
        static_cast<std::int64_t>(fresh.size) - static_cast<std::int64_t>(old.size);
    const std::int64_t itemChange =
        static_cast<std::int64_t>(fresh.items) - static_cast<std::int64_t>(old.items);
    old.size = fresh.size;
    old.items = fresh.items;
    old.isDirectory = fresh.isDirectory;
    old.firstChild = fresh.firstChild;
    old.childCount = fresh.childCount;
    for (NodeId child = old.firstChild; child < old.firstChild + old.childCount; ++child) {
        nodes_[child].parent = id;
    }
    // The replacement's own record (and the old children) stay behind unreachable: cheaper
    // than compacting the tree, and a scan again is rare.
    addToAncestors(id, sizeChange, itemChange);
}

SizeTree::Node TreeBuilder::makeNode(std::string_view name, std::uint64_t size,
                                     bool isDirectory) {
    SizeTree::Node node;
    node.size = size;
    node.isDirectory = isDirectory;
    node.nameOffset = tree_.names_.size();
    node.nameLength = static_cast<std::uint32_t>(name.size());
    tree_.names_.append(name);
    return node;
}

void TreeBuilder::openFolder(std::string_view name, std::uint64_t ownSize,
                             std::size_t expectedChildren) {
    if (top_ != kNoNode) throw std::logic_error("a tree has one top item");
    open_.push_back({makeNode(name, ownSize, true), {}});
    open_.back().children.reserve(expectedChildren);
}

void TreeBuilder::addFile(std::string_view name, std::uint64_t size) {
    if (open_.empty()) {
        if (top_ != kNoNode) throw std::logic_error("a tree has one top item");
        place(makeNode(name, size, false));
        return;
    }
    open_.back().children.push_back(makeNode(name, size, false));
}

void TreeBuilder::closeFolder() { closeFolderWithSize(false, 0); }
void TreeBuilder::closeFolder(std::uint64_t total) { closeFolderWithSize(true, total); }

void TreeBuilder::closeFolderWithSize(bool knownTotal, std::uint64_t total) {
    if (open_.empty()) throw std::logic_error("no folder is open");
    OpenFolder folder = std::move(open_.back());
    open_.pop_back();
    std::vector<SizeTree::Node>& nodes = tree_.nodes_;
    if (nodes.size() + folder.children.size() + 1 > kNoNode) {
        throw std::length_error("too many items");
    }
    SizeTree::Node& self = folder.self;
    self.firstChild = static_cast<NodeId>(nodes.size());
    self.childCount = static_cast<std::uint32_t>(folder.children.size());
    std::uint64_t sum = self.size;
    for (SizeTree::Node& child : folder.children) {
        sum += child.size;
        self.items += child.items + 1;
        const NodeId id = static_cast<NodeId>(nodes.size());
        for (NodeId grandchild = child.firstChild;
             grandchild < child.firstChild + child.childCount; ++grandchild) {
            nodes[grandchild].parent = id;
        }
        nodes.push_back(child);
    }
    self.size = knownTotal ? total : sum;
    if (open_.empty()) {
        place(self);
    } else {
        open_.back().children.push_back(self);
    }
}

void TreeBuilder::place(SizeTree::Node node) {
    std::vector<SizeTree::Node>& nodes = tree_.nodes_;
    top_ = static_cast<NodeId>(nodes.size());
    for (NodeId child = node.firstChild; child < node.firstChild + node.childCount; ++child) {
        nodes[child].parent = top_;
    }
    nodes.push_back(node);
    if (tree_.root_ == kNoNode) tree_.root_ = top_;
}

NodeId TreeBuilder::finish() { return open_.empty() ? top_ : kNoNode; }
