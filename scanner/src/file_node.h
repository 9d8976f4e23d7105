#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compact_tree/compact_node.h"

// One node of the size tree. Always held through std::shared_ptr: a parent's child list, a
// host's handle and a worker's result each own one reference. A node is written only by the
// thread that builds it; once the scan has returned the tree never changes.
struct FileNode {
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
    bool hasFacts = false;  // a MeasuredNode (in the room isDirectory leaves, at no cost)
    std::vector<std::shared_ptr<FileNode>> children;
};

// What a node of a disk-usage scan knows of its item; the flags are tarvo.h's TARVO_NODE_...
// A folder's sizes count itself and each inode below it once.
struct NodeFacts {
    std::uint64_t apparentSize = 0;
    std::uint64_t diskUsage = 0;
    std::uint64_t ownApparentSize = 0;
    std::uint64_t ownDiskUsage = 0;
    std::uint64_t itemCount = 0;
    std::int64_t modifiedTime = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint32_t linkCount = 0;
    std::uint32_t flags = 0;
};

struct NodeDetails;

// The leaves of a disk-usage scan's folder while the walk builds it: each one's facts and its
// name, the names one after another, each ended by a NUL. Far smaller than a node per leaf;
// the compact tree takes them when the folder is finished.
struct LeafBatch {
    struct Leaf {
        NodeFacts facts;
        std::uint64_t nameOffset;  // in names
    };

    void add(const NodeFacts& facts, std::string_view name) {
        leaves.push_back(Leaf{facts, names.size()});
        names.append(name);
        names.push_back('\0');
    }
    std::string_view nameOf(const Leaf& leaf) const { return names.c_str() + leaf.nameOffset; }
    std::size_t size() const { return leaves.size(); }

    std::vector<Leaf> leaves;
    std::string names;
};

// The children of a disk-usage scan's folder until it is finished, as records with their names
// and details already in the compact tree: each batch's leaves once the batch is measured, each
// sub-folder once it is finished. Each batch keeps its own block, so a folder of many thousand
// files never copies them to grow; the folder's finish copies them once, into their place.
struct PendingChildren {
    std::size_t size() const {
        std::size_t count = folders.size();
        for (const std::vector<CompactNode>& batch : batches) count += batch.size();
        return count;
    }

    std::vector<std::vector<CompactNode>> batches;
    std::vector<CompactNode> folders;
};

// A folder (or the root) of a disk-usage scan while the walk builds it: the node with its
// facts. Below the scan's root its path field holds its name only. Once it is finished its
// children go into the compact tree (compact_tree/), it becomes a record among its own
// folder's pending children, and the node goes.
struct MeasuredNode : FileNode {
    MeasuredNode(std::string&& pathOrName, std::uint64_t size, const NodeFacts& facts);

    NodeFacts facts;
    // A folder's children until it is finished (its children field stays empty).
    PendingChildren pending;
    // A finished folder's details in the compact tree, its children's records with them.
    NodeDetails* compacted = nullptr;
};

// The facts of a node that has them, else null.
inline NodeFacts* factsOf(FileNode& node) { return node.hasFacts ? &static_cast<MeasuredNode&>(node).facts : nullptr; }
inline const NodeFacts* factsOf(const FileNode& node) {
    return node.hasFacts ? &static_cast<const MeasuredNode&>(node).facts : nullptr;
}
