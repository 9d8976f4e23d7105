#pragma once

// The records of a compact tree (compact_tree.h): one per item, and details for folders.

#include <cstdint>

struct NodeDetails;

// One item. Its sizes are a folder's totals: itself and each inode below it once. What most
// items share stays out of it: a link count of 1 (0 for an item not examined), and a time
// within 48 bits of seconds (4 million years either side of 1970); an item that differs keeps
// both in its details.
struct CompactNode {
    std::uint64_t apparentSize;
    std::uint64_t diskUsage;
    std::uint64_t inode;
    const char* text;                // its details, if it has any, then its name and a NUL
    std::int64_t modifiedTime : 48;  // seconds since the epoch, unless it has details
    std::uint16_t flags;             // TARVO_NODE_..., and kHasDetails

    static constexpr std::uint16_t kHasDetails = 1u << 15;
    static constexpr std::int64_t kLatestTime = (std::int64_t{1} << 47) - 1;
    static constexpr std::int64_t kEarliestTime = -(std::int64_t{1} << 47);
};

// What the root, a folder, or an item that differs from its folder's own keeps beyond its
// record. Its item's name follows it.
struct NodeDetails {
    const CompactNode* children;
    std::uint64_t itemCount;  // items below it
    std::uint64_t ownApparentSize;
    std::uint64_t ownDiskUsage;
    std::uint64_t device;
    const NodeDetails* folder;  // the details of the folder it lies in; null for the root
    std::int64_t modifiedTime;
    std::uint32_t childCount;
    std::uint32_t linkCount;
};

static_assert(sizeof(CompactNode) == 40 && sizeof(NodeDetails) == 64, "the sizes the tree's memory is planned on");
