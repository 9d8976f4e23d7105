#pragma once

#include <cstdint>
#include <optional>

namespace brisel::helper::platform {

// What tells two file-system objects apart even where a bind mount shows one
// object at two places: the mount it was reached through, as well as its
// device and inode.
struct MountIdentity {
    std::uint64_t mountId = 0;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    std::uint64_t inode = 0;
    bool operator==(const MountIdentity&) const = default;
};

// Of `path` relative to `folder` (statx; `flags` as for statx, e.g.
// AT_EMPTY_PATH with an empty path for `folder` itself, AT_SYMLINK_NOFOLLOW);
// none when it can't be read.
std::optional<MountIdentity> mountIdentityOf(int folder, const char* path, int flags);

// The mount the open item `fd` was reached through; none (errno set, ENOSYS
// where the kernel does not tell) when it can't be read.
std::optional<std::uint64_t> mountIdOf(int fd);

}  // namespace brisel::helper::platform
