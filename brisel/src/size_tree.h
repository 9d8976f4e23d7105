#pragma once

// The browser's own copy of a size tree: one small record per item and every name in one
// buffer, so that the view costs a fraction of the scan's tree and can change in place (an
// item moved to the Trash, a folder scanned again) without touching the rest.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using NodeId = std::uint32_t;
constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();

class SizeTree {
public:
    struct Node {
        std::uint64_t size = 0;   // the item's size; a folder's total
        std::uint64_t items = 0;  // items below a folder
        std::uint64_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        NodeId parent = kNoNode;
        NodeId firstChild = 0;  // a folder's children are the ids firstChild .. +childCount
        std::uint32_t childCount = 0;
        bool isDirectory = false;
        bool removed = false;  // moved away: no longer part of its folder
        bool marked = false;
    };

    NodeId root() const { return root_; }
    const Node& node(NodeId id) const { return nodes_[id]; }
    std::string_view name(NodeId id) const {
        return std::string_view(names_).substr(nodes_[id].nameOffset, nodes_[id].nameLength);
    }
    void setMarked(NodeId id, bool marked) { nodes_[id].marked = marked; }
    std::size_t nodeCount() const { return nodes_.size(); }
    // Room for this many more items, when it is known up front: saves growing the tree by
    // doubling, which at its peak holds the old and the new copy.
    void reserve(std::size_t moreItems) { nodes_.reserve(nodes_.size() + moreItems); }

    // The item's full path: the root's name (an absolute path) and the names below it.
    std::string path(NodeId id) const;

    // Takes the item out of its folder; the sizes and item counts above it shrink.
    void remove(NodeId id);
    // Puts the tree `replacement`, built into this one by a TreeBuilder (see below), in the
    // place of `id`: `id` keeps its name and takes the new size, kind and children; the sizes
    // and item counts above it change by the difference.
    void replace(NodeId id, NodeId replacement);

private:
    friend class TreeBuilder;
    void addToAncestors(NodeId id, std::int64_t sizeChange, std::int64_t itemChange);

    std::vector<Node> nodes_;
    std::string names_;
    NodeId root_ = kNoNode;
};

// Fills a SizeTree from a walk in document order, as both a scan and an ncdu export give it:
// a folder is opened, its items follow, and it is closed. A folder's children end up side by
// side, after their own children.
class TreeBuilder {
public:
    explicit TreeBuilder(SizeTree& tree) : tree_(tree) {}

    // expectedChildren, where the walk knows it, saves growing the folder's list.
    void openFolder(std::string_view name, std::uint64_t ownSize, std::size_t expectedChildren = 0);
    void addFile(std::string_view name, std::uint64_t size);
    // A folder's size is its own size plus its children's, unless the walk knows its total.
    void closeFolder();
    void closeFolder(std::uint64_t total);

    // The top item, once every folder is closed (kNoNode before that). The first builder of a
    // tree makes its root.
    NodeId finish();
    bool empty() const { return open_.empty() && top_ == kNoNode; }
    int depth() const { return static_cast<int>(open_.size()); }

private:
    struct OpenFolder {
        SizeTree::Node self;
        std::vector<SizeTree::Node> children;
    };
    SizeTree::Node makeNode(std::string_view name, std::uint64_t size, bool isDirectory);
    void closeFolderWithSize(bool knownTotal, std::uint64_t total);
    void place(SizeTree::Node node);

    SizeTree& tree_;
    std::vector<OpenFolder> open_;
    NodeId top_ = kNoNode;
};
