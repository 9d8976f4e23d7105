#pragma once

// The counting of a disk-usage scan, as du and ncdu count: an item's facts from its status,
// and a folder's totals built from its children in whatever order they arrive, each inode
// counted once.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "file_node.h"

// The facts of an item from its own status (a link's, not its target's): its sizes as its
// own and as its total, its time, identity and kind.
NodeFacts factsFromStatus(const struct stat& status);

// A node for an item whose status is known; size is the one the scan shows.
std::shared_ptr<FileNode> measuredNode(std::string path, const struct stat& status, bool showDiskUsage);

// The facts, and a node, of an item whose status could not be had: sizes 0, flagged.
NodeFacts notExaminedFacts();
std::shared_ptr<FileNode> notExaminedNode(std::string path);

// The size a scan shows of a node's facts.
inline std::uint64_t shownSize(const NodeFacts& facts, bool showDiskUsage) {
    return showDiskUsage ? facts.diskUsage : facts.apparentSize;
}

// Takes a folder that is not entered (another file system, met before) out of the counts:
// it stays in the tree with its flag and weighs nothing.
void excludeFolder(FileNode& node, std::uint32_t flag);

// The hard links met below one folder whose inode may still be met elsewhere: the inode's
// own sizes, its link count and how many of its links were met. An inode whose every link
// was met cannot come again from outside, so it is dropped as the folder finishes; what is
// kept grows with the hard-linked files, not with the tree.
class HardLinksBelow {
public:
    // Counts child into folder: its sizes, each inode once, its items and its errors. childLinks are those below a
    // child folder, merged into this tally.
    void add(NodeFacts& folder, const NodeFacts& child, std::unique_ptr<HardLinksBelow> childLinks);
    // Forgets the inodes whose every link has been met.
    void dropComplete();
    bool empty() const { return links_.empty(); }

private:
    struct Key {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::uint64_t>{}(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
        }
    };
    struct Met {
        std::uint64_t apparentSize;
        std::uint64_t diskUsage;
        std::uint32_t linkCount;
        std::uint32_t times;
    };
    std::unordered_map<Key, Met, KeyHash> links_;
};
