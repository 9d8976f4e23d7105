#pragma once

// The tree of a disk-usage scan, kept small: one 48-byte record and the name of each item, and
// 56 bytes more for each folder. A folder's children lie side by side in their order. A record
// does not know its folder: whoever reaches it goes through the folder (a handle keeps it), and
// each folder knows its own, so a full path is made only when someone asks for it. Memory grows
// with the number of items and the length of their own names, never with depth.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../../include/tarvo.h"
#include "../file_node.h"
#include "compact_node.h"
#include "node_arena.h"

static_assert(sizeof(CompactNode) % NodeArena::kAlignment == 0 && sizeof(NodeDetails) % NodeArena::kAlignment == 0);

class CompactTree {
public:
    explicit CompactTree(bool showDiskUsage) : showDiskUsage_(showDiskUsage) {}
    CompactTree(const CompactTree&) = delete;
    CompactTree& operator=(const CompactTree&) = delete;

    // Built by the walk, bottom up. A finished folder's children (its sub-folders' nodes, each
    // compacted already, and its leaves) become records in the child order, and the folder
    // gets its details; the nodes and leaves are let go. Any thread, once per folder.
    // std::bad_alloc leaves the folder as it was.
    void compactChildren(MeasuredNode& folder);
    // The records of a measured batch's leaves, their names put in the tree, for the folder's
    // PendingLeaves; leaves on another device than the folder go to apart instead. Any thread.
    std::vector<CompactNode> recordsOf(const LeafBatch& batch, std::uint64_t folderDevice, LeafBatch& apart);
    // The record of the scan's root, made from its node (a MeasuredNode) once the walk is over.
    void adoptRoot(const FileNode& root);

    // Read by any thread once the root is adopted.
    const CompactNode* root() const { return root_; }
    std::uint64_t shownSize(const CompactNode& node) const {
        return showDiskUsage_ ? node.diskUsage : node.apparentSize;
    }
    std::uint64_t shownSize(const NodeFacts& facts) const {
        return showDiskUsage_ ? facts.diskUsage : facts.apparentSize;
    }
    static const NodeDetails* detailsOf(const CompactNode& node) {
        return (node.flags & CompactNode::kHasDetails) != 0 ? reinterpret_cast<const NodeDetails*>(node.text) : nullptr;
    }
    // Its name, NUL-terminated; the root's is the path the scan was given.
    static const char* nameOf(const CompactNode& node) {
        return detailsOf(node) != nullptr ? node.text + sizeof(NodeDetails) : node.text;
    }
    static std::span<const CompactNode> childrenOf(const CompactNode& node);
    // folder: the details of the folder the node lies in (null for the root).
    FileNodeFacts factsOf(const CompactNode& node, const NodeDetails* folder) const;
    // The full path, made the first time it is asked for and kept as long as the tree.
    const std::string& pathOf(const CompactNode& node, const NodeDetails* folder) const;

    // Bytes the tree's records and names take.
    std::size_t usedBytes() const { return arena_.used(); }

private:
    const bool showDiskUsage_;
    NodeArena arena_;
    const CompactNode* root_ = nullptr;
    mutable std::mutex pathsMutex_;
    mutable std::unordered_map<const CompactNode*, std::string> paths_;
};
