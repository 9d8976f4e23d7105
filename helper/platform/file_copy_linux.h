#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_tree_linux.h"

namespace brisel::helper::platform {

// The source items a copy made copies of: the only ones its move may remove
// afterwards. Inode numbers per device, sorted and without repeats now and
// then, so that many hard links cost one entry and any other item eight bytes.
class CopiedItems {
public:
    void add(const struct stat& status);
    // Sorts what was added; contains() answers only after it.
    void finish();
    bool contains(const struct stat& status) const;

private:
    struct Device {
        dev_t device = 0;
        std::vector<ino_t> inodes;
        std::size_t sortedSize = 0;
    };
    std::vector<Device> devices_;
};

// Copies the item `fromName` of `fromFolder` to the new name `toName` in
// `toFolder`: regular files with their holes, folders with everything in
// them, symbolic links as links, FIFOs and sockets made anew; owner, mode,
// times, extended attributes and the source's own ACLs as `rules` allow.
// Every item created is fixed up through its own descriptor, or by a name
// that does not follow links. `toFolder` must be a folder nobody else can
// write and that passes on no ACL: the copy works by name in it.
//
// The copy never leaves the mount `fromFolder` lies on: an item that is a
// mount point or holds one fails with EBUSY, as a rename of it would. A
// folder whose identity is in `forbidden` (the destination and the folders
// above it) is never copied: a tree can't be copied into itself. Listings are
// read a batch at a time, so memory does not grow with a folder's width.
// `copied` receives every source item that was copied; `progress` goes up
// with every item and every block of data. On failure, what was made so far
// is left for the caller to remove.
Failure copyTree(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                 const CopyRules& rules, const std::vector<ItemIdentity>& forbidden, CopiedItems& copied,
                 std::atomic<std::uint64_t>& progress);

}  // namespace brisel::helper::platform
