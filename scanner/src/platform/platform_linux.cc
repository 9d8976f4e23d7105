// Linux stand-ins: stat() for the allocated size, /proc/self/mountinfo for volumes and their
// types, /sys/dev/block for the removable flag.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

#include "mountinfo.h"
#include "platform.h"

namespace platform {
namespace {

// Reads a whole (small, kernel-made) file; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
}

std::vector<MountInfoRow> mountInfoRows() {
    std::optional<std::string> text = readWholeFile("/proc/self/mountinfo");
    return text ? parseMountInfo(*text) : std::vector<MountInfoRow>();
}

bool readsOne(const std::string& path) {
    std::optional<std::string> text = readWholeFile(path.c_str());
    return text && !text->empty() && (*text)[0] == '1';
}

// A partition has no removable flag of its own; its parent disk carries it.
bool isRemovableDevice(unsigned major, unsigned minor) {
    if (major == 0) return false;  // no backing block device
    std::string device = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    struct stat ignored;
    if (::stat((device + "/removable").c_str(), &ignored) == 0) return readsOne(device + "/removable");
    return readsOne(device + "/../removable");
}

}  // namespace

const char* const kAllocatedSizeCall = "stat";

int allocatedSize(const std::string& path, std::uint64_t& bytes) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return errno;
    bytes = allocatedSize(status);
    return 0;
}

std::uint64_t allocatedSize(const struct stat& status) {
    // The macOS query supplies no allocation value for a directory.
    return S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint64_t>(status.st_blocks) * 512u;
}

bool readTestAlwaysPasses(const std::string& fsTypeName) {
    // Asked afresh for every scan: the process may change its user between scans.
    const bool unrestricted = [] {
        // access() judges by the real user; for root it keeps the permitted capabilities.
        if (::getuid() != 0) return false;
        std::optional<std::string> status = readWholeFile("/proc/self/status");
        if (!status) return false;
        std::size_t at = status->find("CapPrm:");
        if (at == std::string::npos) return false;
        unsigned long long permitted = std::strtoull(status->c_str() + at + 7, nullptr, 16);
        constexpr unsigned long long kDacOverride = 1ull << 1;
        constexpr unsigned long long kDacReadSearch = 1ull << 2;
        if ((permitted & (kDacOverride | kDacReadSearch)) != (kDacOverride | kDacReadSearch)) {
            return false;
        }
        // A security module that labels this process may refuse reads even to root.
        for (const char* label : {"/proc/self/attr/current", "/proc/self/attr/apparmor/current"}) {
            std::optional<std::string> text = readWholeFile(label);
            if (text && !text->empty() && text->rfind("unconfined", 0) != 0) return false;
        }
        return true;
    }();
    static constexpr std::array<std::string_view, 10> kGenericPermissionTypes = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "f2fs", "jfs", "reiserfs", "bcachefs"};
    if (!unrestricted) return false;
    for (std::string_view type : kGenericPermissionTypes) {
        if (type == fsTypeName) return true;
    }
    return false;
}

std::string fileSystemTypeName(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr), &std::free);
    if (!canonical) return {};
    std::vector<MountInfoRow> rows = mountInfoRows();
    const MountInfoRow* row = mountHolding(rows, canonical.get());
    return row ? row->fsTypeName : std::string();
}

std::optional<std::vector<MountedVolume>> mountedVolumes() {
    std::vector<MountInfoRow> rows = mountInfoRows();
    if (rows.empty()) return std::nullopt;
    std::vector<MountedVolume> volumes;
    volumes.reserve(rows.size());
    for (const MountInfoRow& row : rows) {
        volumes.push_back({row.mountPoint, row.fsTypeName, !isNetworkFileSystem(row.fsTypeName),
                           isRemovableDevice(row.major, row.minor)});
    }
    return volumes;
}

unsigned mountCount(dev_t device) {
    unsigned count = 0;
    for (const MountInfoRow& row : mountInfoRows()) {
        if (makedev(row.major, row.minor) == device) ++count;
    }
    return count;
}

unsigned hardwareThreadCount() { return std::thread::hardware_concurrency(); }

}  // namespace platform
