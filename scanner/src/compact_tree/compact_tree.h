#pragma once

// The tree of a disk-usage scan, kept small: one 40-byte record and the name of each item, and
// 64 bytes more for each folder. A folder's children lie side by side in their order. A record
// does not know its folder: whoever reaches it goes through the folder (a handle keeps it), and
// each folder knows its own, so a full path is made only when someone asks for it. Memory grows
// with the number of items and the length of their own names, never with depth.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

    // Built by the walk, bottom up, from any thread. A measured batch's leaves become records
    // (recordsOf), and so does each sub-folder once it is finished (folderRecord); a folder
    // waits with them in its PendingChildren. At its finish, compactChildren puts them side by
    // side in the child order and gives the folder its details. std::bad_alloc leaves the
    // folder as it was.
    std::vector<CompactNode> recordsOf(const LeafBatch& batch, std::uint64_t folderDevice);
    // A sub-folder's record: with the details its finish made, or new ones for a folder that
    // was not entered. Its node may go once this is made.
    CompactNode folderRecord(const FileNode& folder);
    void compactChildren(MeasuredNode& folder);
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
    // The full path, made anew at each call: the tree keeps none (a node handle keeps the one it
    // was asked for).
    std::string pathOf(const CompactNode& node, const NodeDetails* folder) const;

    // Bytes the tree's records and names take.
    std::size_t usedBytes() const { return arena_.used(); }

private:
    const bool showDiskUsage_;
    NodeArena arena_;
    const CompactNode* root_ = nullptr;
};
