#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a synthetic tree holds, decided in memory before anything touches the disk, so that the
// same program always makes the same tree.

// HollowFile: a length without data (ftruncate only), so that trees of millions of items
// cost inodes rather than disk blocks.
enum class EntryKind { File, SparseFile, HollowFile, HardLink, SymLink };

struct PlannedFolder {
    std::int32_t depth;  // the root is 0
    std::string path;    // relative to the tree's root; "." for the root itself
};

struct PlannedEntry {
    std::int32_t folder;  // index into TreePlan::folders
    EntryKind kind;
    std::string name;
    std::uint64_t size = 0;  // File: bytes written; SparseFile, HollowFile: apparent size
    std::string target;      // HardLink: path relative to the root; SymLink: the link's text
};

struct TreePlan {
    std::vector<PlannedFolder> folders;  // every parent comes before its children
    std::vector<PlannedEntry> entries;   // files first, then links, each run grouped by folder

    // Items in the tree, the root included: what a walker that visits everything counts.
    std::size_t itemCount() const { return folders.size() + entries.size(); }
};

// About 220,000 items: 20,000 folders up to 12 levels deep, mostly small files, some sparse
// files, symbolic links (to files, to folders, a few dangling) and hard links.
TreePlan planMediumTree();

// One folder of 100,000 small files.
TreePlan planWideTree();

// About `items` items shaped like the medium tree (one folder per 11 items, up to 12 levels,
// crowded folders), every file hollow: for runs that scale one shape up and down.
TreePlan planScaledTree(std::int32_t items);
