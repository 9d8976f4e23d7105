#pragma once

// The system calls of the scanner that differ between macOS and Linux, behind one narrow
// interface. Everything above this layer reads the same on both systems.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One row of the mount table, with what the keep-out rule needs to know of it.
struct MountedVolume {
    std::string mountPoint;
    std::string fsTypeName;
    bool local = true;
    bool removable = false;
};

// Bytes allocated on disk for path, following a final symbolic link. A directory reports 0.
// Answers 0 and sets bytes, or answers the errno value of the failure.
int allocatedSize(const std::string& path, std::uint64_t& bytes);

// The same for an item whose status (following a final link) is already known.
std::uint64_t allocatedSize(const struct stat& status);

// The system call of allocatedSize(path, bytes), as a diagnostic names it when it fails: on
// Linux "stat", whatever the line says (it names the macOS query).
extern const char* const kAllocatedSizeCall;

// Whether every read-permission test of this process passes on a volume of this type, so the
// walk may leave it out: the real user is root with the rights to override file modes, the
// volume's permission check is the kernel's generic one (no network or FUSE volume, whose
// server decides), and no mandatory access control policy confines the process.
bool readTestAlwaysPasses(const std::string& fsTypeName);

// The type name of the file system holding path ("ext4", "tmpfs", ...); empty on failure.
std::string fileSystemTypeName(const std::string& path);

// The mounted volumes, or nothing when the table cannot be read.
std::optional<std::vector<MountedVolume>> mountedVolumes();

// How many mounts the mount table lists of the volume with this device number: more than
// one when part of it is bind-mounted elsewhere. 0 when the table can't be read or lacks it.
unsigned mountCount(dev_t device);

// Hardware threads the system reports; may be 0 when it cannot tell.
unsigned hardwareThreadCount();

}  // namespace platform
