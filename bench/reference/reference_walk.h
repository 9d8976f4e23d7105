#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The benchmark's yardstick: the least work a parallel disk-usage walk can do. Two threads take
// folders from one shared stack; each folder is opened relative to its parent, listed with
// getdents64, and every entry gets exactly one fstatat(AT_SYMLINK_NOFOLLOW). The walk stays on
// the device of its starting folder.

struct WalkTotals {
    std::uint64_t items = 0;           // every entry seen, the starting path included
    std::uint64_t bytes = 0;           // logical size of every item that is not a folder
    std::uint64_t allocatedBytes = 0;  // st_blocks * 512 of the same items
    std::uint64_t errors = 0;          // folders that could not be opened or read, failed fstatat
    std::uint64_t unreadable = 0;      // entries that failed the read test, when it is made
};

// A size tree as small as it can plainly be: a name, a size, and owned children.
struct SizeNode {
    std::string name;
    std::uint64_t size = 0;
    std::vector<std::unique_ptr<SizeNode>> children;
};

// Walks path. With a tree, also records every item under it and rolls the sizes up, so that
// `tree->size` ends as the total of logical sizes. With readTest, every entry also gets the
// read test a scanner needs when it cannot rely on root's rights: one
// faccessat(dirfd, name, R_OK, 0) (which follows a symbolic link, as access does).
WalkTotals walkReference(const std::string& path, SizeNode* tree, bool readTest = false);
