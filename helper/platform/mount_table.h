#pragma once

// The mounts of the helper's own mount namespace, as the kernel lists them,
// with what the mount program noted of who mounted them: enough to tell a
// mount inside an item, and storage the person asking controls.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisel::helper::platform {

struct MountEntry {
    std::uint64_t id = 0;
    std::string mountPoint;
    std::string fileSystemType;
    std::string source;
    std::string superOptions;
    // Options only the mount program keeps ("user", "users", "uhelper=udisks2").
    std::string userspaceOptions;
};

// One line of /proc/self/mountinfo; none when it is not one.
std::optional<MountEntry> parseMountInfoLine(const std::string& line);

// Every mount; empty when the table can't be read.
std::vector<MountEntry> readMountTable();

// Whether a mount point lies at `path` or anywhere below it.
bool holdsMountPoint(const std::vector<MountEntry>& mounts, const std::string& path);

// Why the storage under the open item `fd` is in the hands of user `uid`,
// who could then read or stall what root writes there, or hand root what it
// reads there: a FUSE file system; a mount made by a user ("user", "users",
// a FUSE "user_id" other than 0, the desktop's automounter); a loop device
// over a file `uid` can read. None when it is not, or can't be told.
std::optional<std::string> storageControlledBy(int fd, uid_t uid, const std::vector<MountEntry>& mounts);

// The same for a move from the open folder `itemFolder` into `trashFolder`:
// none when both lie on one mount (the move is a rename there), else why one
// of them is `uid`'s storage.
std::optional<std::string> storageControlledBetween(int itemFolder, int trashFolder, uid_t uid);

}  // namespace brisel::helper::platform
