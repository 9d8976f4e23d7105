// Linux stand-ins: stat() for the allocated size, /proc/self/mountinfo for volumes and their
// types, /sys/dev/block for the removable flag.

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "mountinfo.h"
#include "platform.h"

namespace platform {
namespace {

std::optional<std::string> readWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

int allocatedSize(const std::string& path, std::uint64_t& bytes) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return errno;
    // The macOS query supplies no allocation value for a directory.
    bytes = S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint64_t>(status.st_blocks) * 512u;
    return 0;
}

std::string fileSystemTypeName(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr),
                                                          &std::free);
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

unsigned hardwareThreadCount() { return std::thread::hardware_concurrency(); }

}  // namespace platform
