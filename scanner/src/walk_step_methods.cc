// The steps both walks take for one folder and its entries: preparing the walk, the checks
// before a folder is listed, measuring an entry and recording it in its folder's node, by the
// classic rules or by du's. The task walk (directory_walk.cc) and the pool walk (pool_walk/)
// only decide who takes them, when.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "../include/tarvo.h"
#include "diagnostics.h"
#include "disk_usage.h"
#include "file_measurement.h"
#include "platform/directory_listing.h"
#include "platform/platform.h"
#include "scanner.h"
#include "scope_rules.h"
#include "terminal_text.h"
#include "walk_steps.h"

namespace fs = std::filesystem;

namespace {

// The walk recurses once per folder level, and directory-relative calls put no length limit
// on paths, so nesting is bounded here instead: folders deeper than this are reported and
// not entered. It is as deep as the 4,096-byte path limit ever let a path-based walk go.
constexpr std::int32_t kDeepestLevel = 2048;

// Whether path is taken for the item of the same name directly under "/" (a folder reached
// both through a data-volume path and from the root), which is counted there instead.
bool isRootAliasPath(const std::string& path, const DiagnosticSink& diagnostics) {
    const fs::path decomposed(path);
    if (!decomposed.has_parent_path() || decomposed.parent_path().native() == "/") return false;
    const std::string alias = "/" + decomposed.filename().native();
    return fs::exists(alias) && is_hard_link(path, alias, diagnostics);
}

}  // namespace

// Runs on the scan's thread before any task exists.
void Tarvo::prepareWalk(const std::string& rootPath) {
    walkPrepared = true;
    struct stat status;
    rootDevice = ::stat(rootPath.c_str(), &status) == 0 ? status.st_dev : 0;
    if (diskUsageRules) foldersMayRepeat = rootDevice == 0 || platform::mountCount(rootDevice) != 1;
    readTestSkippable =
        rootDevice != 0 && platform::readTestAlwaysPasses(rootFsType.empty() ? getFsType(rootPath) : rootFsType);

    // The items directly under "/" that exist (following links), by the identity of the entry
    // itself (not following), as the root-alias test compares them.
    const int rootFd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return;
    platform::DirectoryListing root(rootFd);
    int error = 0;
    while (const char* name = root.next(error)) {
        struct stat followed;
        struct stat own;
        if (::fstatat(rootFd, name, &followed, 0) == 0 && ::fstatat(rootFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
            rootEntries.emplace(name, RootEntry{own.st_dev, own.st_ino});
        }
    }
}

bool Tarvo::isRootAlias(const std::string& path, std::string_view name, const struct stat& status) const {
    // Directly under "/" the item is itself, not an alias.
    if (path.size() == name.size() + 1 && path[0] == '/') return false;
    auto it = rootEntries.find(name);
    return it != rootEntries.end() && it->second.device == status.st_dev && it->second.inode == status.st_ino;
}

// The mount-point rules can only apply below the scan root when some mount point is the
// root, lies below it, or leads to it; found directories are otherwise judged by the firmlink
// rule alone, sparing every folder a hash of its path and a pass over the mount table. (The
// root's own check has made the visited set non-empty, so the scan-root rule is done too.)
// A walk that does not start at the scan root keeps every rule.
void Tarvo::noteMountPointsNearRoot(const std::string& walkRoot) {
    mountPointNearRoot = walkRoot != scanRoot ||
                         std::any_of(mountPoints.begin(), mountPoints.end(), [this](const std::string& mountPoint) {
                             return startsWith(mountPoint, scanRoot) || startsWith(scanRoot, mountPoint);
                         });
}

bool Tarvo::readTestNeeded(const struct stat& status) const {
    // A link is judged by its target, which may lie anywhere.
    return !(readTestSkippable && status.st_dev == rootDevice && !S_ISLNK(status.st_mode));
}

// The checks before a directory is listed. Answers false when the walk ends here, with node
// set to what the directory then stands for (possibly nothing).
bool Tarvo::passesChecks(const std::string& path, const FoundDirectory* found, std::int32_t depth,
                         std::shared_ptr<FileNode>& node, CancellationToken* token) {
    if (diskUsageRules) return passesDiskUsageChecks(path, found, depth, node);
    if (depth > kDeepestLevel) {
        throw std::length_error("folders nested more than " + std::to_string(kDeepestLevel) + " levels deep [" + path +
                                "]");
    }
    const std::uint64_t ownSize = !countDirectorySize ? 0
                                  : found             ? sizeByRule(found->status)
                                                      : getFileSizeByFsType(path);
    node = std::make_shared<FileNode>(path, path, ownSize, true);
    if (found == nullptr) {
        if (!hasAccessPermission(path)) return false;
        if (isSymLink(path)) {
            node = processFile(path, token);
            return false;
        }
        if (isRootAliasPath(path, diagnostics)) {
            node = nullptr;
            return false;
        }
        if (!fs::exists(path)) return false;
    } else if (isRootAlias(path, found->name, found->status)) {
        // A found directory passed its read test in the parent's batch, and its status shows
        // an existing directory that is not a link.
        node = nullptr;
        return false;
    }
    if (found == nullptr) {
        if (shouldSkipDirectory(path)) return false;
        noteMountPointsNearRoot(path);
    } else if (isCoveredByFirmlink(path) || (mountPointNearRoot && shouldSkipDirectory(path))) {
        return false;
    }
    std::lock_guard lock(visitedMutex);
    if (!visitedDirectories.insert(path).second) {
        node = nullptr;
        return false;
    }
    return true;
}

// The checks before a directory is listed, as du -x makes them: a folder on another file
// system, or met before under another name, stays in the tree flagged and weighing nothing.
bool Tarvo::passesDiskUsageChecks(const std::string& path, const FoundDirectory* found, std::int32_t depth,
                                  std::shared_ptr<FileNode>& node) {
    struct stat rootStatus;
    if (found == nullptr && ::lstat(path.c_str(), &rootStatus) != 0) {
        const int error = errno;
        writeLine("[access error] " + path + " : " + errorText(error), {path, Operation::stat, error});
        node = notExaminedNode(path);
        return false;
    }
    const struct stat& status = found != nullptr ? found->status : rootStatus;
    // A node below the root holds its name; its full path is made when a handle reaches it.
    node = measuredNode(found != nullptr ? std::string(found->name) : path, status, useAllocatedSize);
    if (depth > kDeepestLevel) {
        noteUnlistable(*node,
                       "Error processing directory: folders nested more than " + std::to_string(kDeepestLevel) +
                           " levels deep [" + path + "]",
                       {path, Operation::scan, 0});
        return false;
    }
    if (found == nullptr) {
        if (isRootAliasPath(path, diagnostics)) {
            node = nullptr;
            return false;
        }
        if (shouldSkipDirectory(path)) {
            excludeFolder(*node, TARVO_NODE_OTHER_FILE_SYSTEM);
            return false;
        }
        noteMountPointsNearRoot(path);
    } else {
        if (isRootAlias(path, found->name, found->status)) {
            node = nullptr;
            return false;
        }
        if (status.st_dev != rootDevice || isCoveredByFirmlink(path) ||
            (mountPointNearRoot && shouldSkipDirectory(path))) {
            excludeFolder(*node, TARVO_NODE_OTHER_FILE_SYSTEM);
            return false;
        }
    }
    std::lock_guard lock(visitedMutex);
    // The path too: the scope rules take a non-empty visited set for a walk begun.
    if (visitedDirectories.empty()) visitedDirectories.insert(path);
    if (foldersMayRepeat && !enteredFolders.insert(FolderIdentity{status.st_dev, status.st_ino}).second) {
        excludeFolder(*node, TARVO_NODE_SEEN_BEFORE);
        return false;
    }
    return true;
}

void Tarvo::noteUnlistable(FileNode& node, const std::string& text, const DiagnosticFacts& about) const {
    writeLine(text, about);
    if (NodeFacts* facts = factsOf(node)) facts->flags |= TARVO_NODE_UNREADABLE_FOLDER;
}

void Tarvo::noteAbandoned(std::string_view path, const std::exception& error) const {
    if (diskUsageRules) {
        writeLine("Error processing path: " + std::string(error.what()) + " [" + std::string(path) + "]",
                  factsOf(error, path));
    }
}

void Tarvo::writeLine(std::string_view text, const DiagnosticFacts& facts) const {
    if (diskUsageRules) {
        diagnostics.report(escapedForTerminal(text), facts);
    } else {
        diagnostics.report(text, facts);
    }
}

std::uint64_t Tarvo::shownSizeOf(const NodeFacts& facts) const { return shownSize(facts, useAllocatedSize); }

std::shared_ptr<FileNode> Tarvo::measureSingleItem(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        const int error = errno;
        writeLine("[access error] " + path + " : " + errorText(error), {path, Operation::stat, error});
        return notExaminedNode(path);
    }
    return measuredNode(path, status, useAllocatedSize);
}

// The system calls for one entry; safe on any thread, as it only reads the scanner's settings.
Tarvo::MeasuredEntry Tarvo::measureEntry(int directoryFd, std::string_view name) const {
    MeasuredEntry entry;
    entry.examined = ::fstatat(directoryFd, name.data(), &entry.status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!entry.examined) entry.statusError = errno;
    // What can be examined is measured, readable or not, as du does.
    if (diskUsageRules) return entry;
    // The read test comes first in effect: an unreadable item is an empty leaf whatever it is.
    if (!entry.examined || readTestNeeded(entry.status)) {
        if (::faccessat(directoryFd, name.data(), R_OK, 0) != 0) entry.readError = errno;
    }
    return entry;
}

bool Tarvo::recordLeafUnlessFolder(std::string_view directoryPath, std::string_view name, const MeasuredEntry& entry,
                                   LeafBatch& leaves, std::uint64_t& size) const {
    if (!entry.examined) {
        const std::string path = joinPath(directoryPath, name);
        writeLine("[access error] " + path + " : " + errorText(entry.statusError),
                  {path, Operation::stat, entry.statusError});
        leaves.add(notExaminedFacts(), name);
        return false;
    }
    if (S_ISDIR(entry.status.st_mode)) return true;
    const NodeFacts facts = factsFromStatus(entry.status);
    leaves.add(facts, name);
    size += shownSizeOf(facts);
    return false;
}

bool Tarvo::recordUnlessFolder(std::string_view directoryPath, std::string_view name, const MeasuredEntry& entry,
                               std::vector<std::shared_ptr<FileNode>>& children, std::uint64_t& size) const {
    if (entry.readError != 0) {
        std::string path = joinPath(directoryPath, name);
        diagnostics.report("[access error] " + path + " : " + errorText(entry.readError),
                           {path, Operation::access, entry.readError});
        // Unreadable items, folders included, stay visible as empty leaves.
        children.push_back(std::make_shared<FileNode>(std::move(path), 0, false));
        return false;
    }
    if (!entry.examined) return false;  // readable yet not examinable: nothing to record

    const struct stat& status = entry.status;
    if (S_ISDIR(status.st_mode)) return true;
    // A link weighs its own length, never followed; empty files, and items without a size,
    // leave no node.
    const std::uint64_t weight =
        S_ISLNK(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : sizeByRule(status);
    if (S_ISLNK(status.st_mode) || weight > 0) {
        children.push_back(std::make_shared<FileNode>(joinPath(directoryPath, name), weight, false));
        size += weight;
    }
    return false;
}
