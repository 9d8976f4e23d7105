#pragma once

// Steps shared by every walk of a tree that acts as it goes: the helper's copy
// and removal across file systems, and the browser's deletion. Each walks
// depth-first holding one open folder per tree at a time, however deep the
// tree: down by name, back up by "..", checking on the way up that ".." is
// the folder it came from, and reading each folder's listing a batch at a
// time from where it left off, so that neither depth nor width costs more
// than a few descriptors and a fixed buffer.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mount_identity.h"
#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// An item as the file system names it: device and inode.
struct ItemIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const ItemIdentity&) const = default;
};

inline ItemIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// The errno value of a failed step: the first one that happened.
struct Failure {
    int errorNumber = 0;
    explicit operator bool() const { return errorNumber != 0; }
};

// errno of the step that just failed (EIO should it be unset).
Failure lastError();

// The status of the entry `name` of `folder` without following a link, and
// the mount it lies on (0 when the kernel does not tell).
Failure statEntry(int folder, const char* name, struct stat& status, std::uint64_t& mountId);

// Opens the folder `name` of `parent` for reading, never following a link,
// and checks it is the item `expected` was taken of.
UniqueFd openChildFolder(int parent, const std::string& name, const struct stat& expected, Failure& failure);

// Opens ".." of `folder` and checks it is `expected`: a folder moved away
// meanwhile must not lead the walk elsewhere.
UniqueFd openParentFolder(int folder, const ItemIdentity& expected, Failure& failure);

// Where a walk stands in one folder's listing: enough to close the folder
// and come back to the next entry, and to end a listing that never ends.
struct ListingPlace {
    off_t position = 0;  // of the entry after the last one read (0: the start)
    std::uint64_t entries = 0;
    std::uint64_t nameBytes = 0;
};

// How much of one folder a walk reads at the most: a listing beyond this (a
// file system that makes names up for ever) fails with EOVERFLOW.
inline constexpr std::uint64_t kMaximumEntriesPerFolder = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kMaximumNameBytesPerFolder = std::uint64_t{1} << 30;

// Reads the names of an open folder (but "." and "..") from a place on, one
// fixed buffer at a time.
class FolderReader {
public:
    FolderReader(int folder, const ListingPlace& from);
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // The next name, valid until the next call; none at the end or on a
    // failure, which `failure` then holds.
    std::optional<std::string_view> next(Failure& failure);
    // Where the entry after the one last returned starts.
    const ListingPlace& place() const { return place_; }

private:
    int folder_;
    ListingPlace place_;
    bool positioned_ = false;
    bool ended_ = false;
    std::size_t filled_ = 0;
    std::size_t offset_ = 0;
    alignas(8) std::array<char, 32 * 1024> buffer_{};
};

}  // namespace brisel::helper::platform
