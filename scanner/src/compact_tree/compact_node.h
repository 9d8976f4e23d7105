#pragma once

// The records of a compact tree (compact_tree.h): one per item, and details for folders.

#include <cstdint>

struct NodeDetails;

// One item. Its sizes are a folder's totals: itself and each inode below it once.
struct CompactNode {
    std::uint64_t apparentSize;
    std::uint64_t diskUsage;
    std::int64_t modifiedTime;
    std::uint64_t inode;
    const char* text;  // its details, if it has any, then its name and a NUL
    std::uint32_t linkCount;
    std::uint16_t flags;  // TARVO_NODE_..., and kHasDetails
    std::uint16_t nameLength;

    static constexpr std::uint16_t kHasDetails = 1u << 15;
};

// What the root, a folder, or an item on another device than its folder keeps beyond its
// record. Its item's name follows it.
struct NodeDetails {
    const CompactNode* children;
    std::uint64_t childCount;
    std::uint64_t itemCount;  // items below it
    std::uint64_t ownApparentSize;
    std::uint64_t ownDiskUsage;
    std::uint64_t device;
    const NodeDetails* folder;  // the details of the folder it lies in; null for the root
};

static_assert(sizeof(CompactNode) == 48 && sizeof(NodeDetails) == 56, "the sizes the tree's memory is planned on");
