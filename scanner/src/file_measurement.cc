// Turns one path into a size: the allocated-size query, the size rule, the (size, directory)
// probe, the link and same-item tests, and the leaf node of a single path.

#include "file_measurement.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "diagnostics.h"
#include "platform/platform.h"
#include "scanner.h"

std::uint64_t getAllocatedSize(const std::string& path, const DiagnosticSink& diagnostics) {
    std::uint64_t bytes = 0;
    if (int error = platform::allocatedSize(path, bytes); error != 0) {
        // The line names the macOS query, as the classic lines always have; the value names
        // the call that failed here.
        diagnostics.report("getattrlist failed on " + path + ": " + errorText(error),
                           {path, platform::kAllocatedSizeCall, error});
        return 0;
    }
    return bytes;
}

std::string getFsType(const std::string& path) { return platform::fileSystemTypeName(path); }

bool is_hard_link(const std::string& a, const std::string& b, const DiagnosticSink& diagnostics) {
    struct stat first;
    struct stat second;
    const bool firstFound = ::lstat(a.c_str(), &first) == 0;
    if (!firstFound || ::lstat(b.c_str(), &second) != 0) {
        int error = errno;
        diagnostics.report("stat failed: " + errorText(error), {firstFound ? b : a, Operation::stat, error});
        return false;
    }
    // Inode numbers repeat across volumes (every ext4 root is inode 2), so the device counts too.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::uint64_t Tarvo::chooseSize(std::uint64_t logicalSize, std::uint64_t allocatedSize) const {
    if (allocatedSize > 0) return allocatedSize;
    // Only these volumes report a true zero allocation (an empty or purely sparse file);
    // elsewhere a zero means the platform supplied nothing, so the logical size stands.
    if (rootFsType == "apfs" || rootFsType == "hfs") return 0;
    return logicalSize;
}

std::uint64_t Tarvo::sizeByRule(const std::string& path, std::uint64_t logicalSize) {
    if (!useAllocatedSize) return logicalSize;
    return chooseSize(logicalSize, getAllocatedSize(path, diagnostics));
}

// The same rule for an item whose status (not a link's) is already at hand: no more calls.
std::uint64_t Tarvo::sizeByRule(const struct stat& status) const {
    const auto logicalSize = static_cast<std::uint64_t>(status.st_size);
    if (!useAllocatedSize) return logicalSize;
    return chooseSize(logicalSize, platform::allocatedSize(status));
}

std::uint64_t Tarvo::getFileSizeByFsType(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return sizeByRule(path, static_cast<std::uint64_t>(status.st_size));
}

std::pair<std::uint64_t, bool> Tarvo::getFileInfo(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return {0, false};
    // A symbolic link weighs its own length: never followed, never a directory.
    if (S_ISLNK(status.st_mode)) return {static_cast<std::uint64_t>(status.st_size), false};
    return {sizeByRule(path, static_cast<std::uint64_t>(status.st_size)), S_ISDIR(status.st_mode)};
}

bool Tarvo::isSymLink(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::shared_ptr<FileNode> Tarvo::processFile(const std::string& path, CancellationToken* token) {
    if (token != nullptr && token->isCancelled()) return nullptr;
    try {
        auto [size, isDirectory] = getFileInfo(path);
        return std::make_shared<FileNode>(path, path, size, isDirectory);
    } catch (const std::exception&) {
        return std::make_shared<FileNode>(path, path, 0, false);
    }
}
