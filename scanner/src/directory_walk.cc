// The task walk, behind calculateFolderSizes: one directory becomes a size subtree.
// Sub-directories near the top of the tree go to task threads while fewer than taskLimit run;
// all others are walked depth-first on the thread that found them. (pool_walk/ gives the same
// tree with a fixed set of threads that share folders at every depth.)
//
// Items are reached relative to their open parent directory (openat, fstatat, faccessat), so
// no system call resolves a full path again, paths longer than the system's limit still work,
// and each entry costs one status call (two when its read test cannot be left out).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>
#include <utility>
#include <stdexcept>

#include "../include/tarvo.h"

#include "batch_measurer.h"
#include "detached_thread.h"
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

constexpr std::size_t kBatchSize = 64;
// Room for a batch's names up front: 64 names of typical length.
constexpr std::size_t kBatchBytes = kBatchSize * 24;

// The walk recurses once per folder level, and directory-relative calls put no length limit
// on paths, so nesting is bounded here instead: folders deeper than this are reported and
// not entered. It is as deep as the 4,096-byte path limit ever let a path-based walk go.
constexpr std::int32_t kDeepestLevel = 2048;

// Stack of a task thread. Measured on a chain of 2,000 folders: under 1 MiB in an optimised
// build, under 4 MiB with AddressSanitizer. 8 MiB, a main thread's default, leaves room for
// both; it is only reserved address space until a deep tree needs it.
constexpr std::size_t kTaskStackSize = std::size_t{8} << 20;

// Waits for every task still pending when a directory's walk ends, whichever way it ends, so
// that no task outlives the walk that started it (nor the directory it was found in).
class PendingTasksWaiter {
public:
    explicit PendingTasksWaiter(Tarvo::PendingTasks& futures) : futures_(futures) {}
    ~PendingTasksWaiter() {
        for (auto& future : futures_) {
            if (future.valid()) future.wait();
        }
    }
    PendingTasksWaiter(const PendingTasksWaiter&) = delete;
    PendingTasksWaiter& operator=(const PendingTasksWaiter&) = delete;

private:
    Tarvo::PendingTasks& futures_;
};

// Makes room for count more children. Each entry of a batch gives at most one child (now, or
// later through its task), so room made per batch is never too little; it grows at least
// twofold, as push_back would, but a small folder gets its list in one allocation.
void makeRoomForChildren(FileNode& parent, std::size_t count) {
    std::vector<std::shared_ptr<FileNode>>& children = parent.children;
    if (children.capacity() - children.size() >= count) return;
    children.reserve(std::max(children.size() + count, 2 * children.capacity()));
}

void appendChild(FileNode& parent, std::shared_ptr<FileNode> child) {
    parent.size += child->size;
    parent.children.push_back(std::move(child));
}

// Whether path is taken for the item of the same name directly under "/" (a folder reached
// both through a data-volume path and from the root), which is counted there instead.
bool isRootAliasPath(const std::string& path) {
    const fs::path decomposed(path);
    if (!decomposed.has_parent_path() || decomposed.parent_path().native() == "/") return false;
    const std::string alias = "/" + decomposed.filename().native();
    return fs::exists(alias) && is_hard_link(path, alias);
}

}  // namespace

std::shared_ptr<FileNode> Tarvo::processDirectoryParallel(const std::string& path,
                                                          std::int32_t depth, bool totalOnly,
                                                          CancellationToken* token) {
    if (!walkPrepared) {
        try {
            prepareWalk(path);
        } catch (const std::exception& error) {
            writeDiagnosticLine(std::string("Error processing directory: ") + error.what());
            return std::make_shared<FileNode>(path, path, 0, true);
        }
    }
    std::shared_ptr<FileNode> node = walkDirectory(path, nullptr, depth, totalOnly, token);
    platform::DirectoryListing::releaseSpareBuffers();
    return node;
}

// Runs on the scan's thread before any task exists.
void Tarvo::prepareWalk(const std::string& rootPath) {
    walkPrepared = true;
    struct stat status;
    rootDevice = ::stat(rootPath.c_str(), &status) == 0 ? status.st_dev : 0;
    readTestSkippable =
        rootDevice != 0 &&
        platform::readTestAlwaysPasses(rootFsType.empty() ? getFsType(rootPath) : rootFsType);

    // The items directly under "/" that exist (following links), by the identity of the entry
    // itself (not following), as the root-alias test compares them.
    const int rootFd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return;
    platform::DirectoryListing root(rootFd);
    int error = 0;
    while (const char* name = root.next(error)) {
        struct stat followed;
        struct stat own;
        if (::fstatat(rootFd, name, &followed, 0) == 0 &&
            ::fstatat(rootFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
            rootEntries.emplace(name, RootEntry{own.st_dev, own.st_ino});
        }
    }
}

bool Tarvo::isRootAlias(const std::string& path, std::string_view name,
                        const struct stat& status) const {
    // Directly under "/" the item is itself, not an alias.
    if (path.size() == name.size() + 1 && path[0] == '/') return false;
    auto it = rootEntries.find(name);
    return it != rootEntries.end() && it->second.device == status.st_dev &&
           it->second.inode == status.st_ino;
}

// The mount-point rules can only apply below the scan root when some mount point is the
// root, lies below it, or leads to it; found directories are otherwise judged by the firmlink
// rule alone, sparing every folder a hash of its path and a pass over the mount table. (The
// root's own check has made the visited set non-empty, so the scan-root rule is done too.)
// A walk that does not start at the scan root keeps every rule.
void Tarvo::noteMountPointsNearRoot(const std::string& walkRoot) {
    mountPointNearRoot = walkRoot != scanRoot ||
                         std::any_of(mountPoints.begin(), mountPoints.end(),
                                     [this](const std::string& mountPoint) {
                                         return startsWith(mountPoint, scanRoot) ||
                                                startsWith(scanRoot, mountPoint);
                                     });
}

bool Tarvo::readTestNeeded(const struct stat& status) const {
    // A link is judged by its target, which may lie anywhere.
    return !(readTestSkippable && status.st_dev == rootDevice && !S_ISLNK(status.st_mode));
}

// The checks before a directory is listed. Answers false when the walk ends here, with node
// set to what the directory then stands for (possibly nothing).
bool Tarvo::passesChecks(const std::string& path, const FoundDirectory* found,
                         std::int32_t depth, std::shared_ptr<FileNode>& node,
                         CancellationToken* token) {
    if (diskUsageRules) return passesDiskUsageChecks(path, found, depth, node);
    if (depth > kDeepestLevel) {
        throw std::length_error("folders nested more than " + std::to_string(kDeepestLevel) +
                                " levels deep [" + path + "]");
    }
    const std::uint64_t ownSize =
        !countDirectorySize ? 0 : found ? sizeByRule(found->status) : getFileSizeByFsType(path);
    node = std::make_shared<FileNode>(path, path, ownSize, true);
    if (found == nullptr) {
        if (!hasAccessPermission(path)) return false;
        if (isSymLink(path)) {
            node = processFile(path, token);
            return false;
        }
        if (isRootAliasPath(path)) {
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
bool Tarvo::passesDiskUsageChecks(const std::string& path, const FoundDirectory* found,
                                  std::int32_t depth, std::shared_ptr<FileNode>& node) {
    struct stat rootStatus;
    if (found == nullptr && ::lstat(path.c_str(), &rootStatus) != 0) {
        const int error = errno;
        writeLine("[access error] " + path + " : " + errorText(error));
        node = notExaminedNode(path);
        return false;
    }
    const struct stat& status = found != nullptr ? found->status : rootStatus;
    node = measuredNode(path, status, useAllocatedSize);
    if (depth > kDeepestLevel) {
        noteUnlistable(*node, "Error processing directory: folders nested more than " +
                                  std::to_string(kDeepestLevel) + " levels deep [" + path + "]");
        return false;
    }
    if (found == nullptr) {
        if (isRootAliasPath(path)) {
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
    if (!enteredFolders.insert(FolderIdentity{status.st_dev, status.st_ino}).second) {
        excludeFolder(*node, TARVO_NODE_SEEN_BEFORE);
        return false;
    }
    return true;
}

void Tarvo::noteUnlistable(FileNode& node, const std::string& text) const {
    writeLine(text);
    if (NodeFacts* facts = factsOf(node)) facts->flags |= TARVO_NODE_UNREADABLE_FOLDER;
}

void Tarvo::writeLine(std::string_view text) const {
    if (diskUsageRules) {
        writeDiagnosticLine(escapedForTerminal(text));
    } else {
        writeDiagnosticLine(text);
    }
}

std::uint64_t Tarvo::shownSizeOf(const NodeFacts& facts) const {
    return shownSize(facts, useAllocatedSize);
}

std::shared_ptr<FileNode> Tarvo::measureSingleItem(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        const int error = errno;
        writeLine("[access error] " + path + " : " + errorText(error));
        return notExaminedNode(path);
    }
    return measuredNode(path, status, useAllocatedSize);
}

std::shared_ptr<FileNode> Tarvo::walkDirectory(const std::string& path,
                                               const FoundDirectory* found, std::int32_t depth,
                                               bool totalOnly, CancellationToken* token) {
    if (isCancelled(token)) return nullptr;
    try {
        std::shared_ptr<FileNode> node;
        if (!passesChecks(path, found, depth, node, token)) return node;

        try {
            // Declared in this order so that pending tasks are waited for before the
            // directory they were found in is closed.
            DirectoryStream directory = found ? openDirectory(found->parentFd, found->name.data(), path)
                                              : openDirectory(AT_FDCWD, path.c_str(), path);
            PendingTasks futures;
            PendingTasksWaiter waiter(futures);

            if (directory && !listAndMeasure(*directory, path, node, depth, futures, token)) {
                return nullptr;
            }

            for (auto& future : futures) {
                if (isCancelled(token)) return nullptr;
                std::shared_ptr<FileNode> child;
                try {
                    child = future.get();
                } catch (const std::exception&) {
                    continue;  // the failed sub-directory is left out
                }
                if (child) appendChild(*node, std::move(child));
            }

            if (totalOnly) {
                node->children = {};
            } else {
                finishChildren(*node);
            }
            return node;
        } catch (const std::exception& error) {
            // Tasks were waited for while unwinding; keep what this thread recorded.
            writeDiagnosticLine(std::string("Error processing directory: ") + error.what());
            return node;
        }
    } catch (const std::exception& error) {
        writeDiagnosticLine(std::string("Error processing directory: ") + error.what());
        return std::make_shared<FileNode>(path, path, 0, true);
    }
}

// Lists the directory in batches of 64, measuring each batch as it fills, so a large
// directory is never held whole. Once a directory proves large (a second full batch) and a
// task slot is free, a measurer takes batches over while this thread goes on listing and
// records what comes back. Answers false when the scan was cancelled.
bool Tarvo::listAndMeasure(platform::DirectoryListing& directory, const std::string& path,
                           std::shared_ptr<FileNode>& node, std::int32_t depth,
                           PendingTasks& futures, CancellationToken* token) {
    Batch batch;
    batch.directoryFd = directory.fd();
    batch.directoryPath = path;
    batch.entries.reserve(kBatchSize, kBatchBytes);
    std::optional<BatchMeasurer> measurer;
    int fullBatches = 0;

    const auto recordMeasured = [&](std::vector<BatchMeasurer::Measured> ready) {
        for (const BatchMeasurer::Measured& measured : ready) {
            makeRoomForChildren(*node, measured.entries.size());
            for (std::size_t i = 0; i < measured.entries.size(); ++i) {
                if (isCancelled(token)) return false;
                try {
                    recordEntry(batch.directoryFd, path, measured.names[i], measured.entries[i],
                                node, depth, futures, token);
                } catch (const std::exception&) {
                    // The entry is abandoned; children already appended stay.
                }
            }
        }
        return !isCancelled(token);
    };

    for (;;) {
        int error = 0;
        const char* name = directory.next(error);
        if (name == nullptr) {
            if (error != 0) throwListingError(path, error);
            break;
        }
        if (isCancelled(token)) return false;
        try {
            batch.entries.add(name);
            if (batch.entries.size() < kBatchSize) continue;
            if (!measurer && ++fullBatches >= 2 && takeTaskSlot()) {
                try {
                    measurer.emplace(*this, batch.directoryFd, token);
                } catch (const std::system_error&) {
                    // No thread to be had: this thread measures on alone.
                }
            }
            // Hand the batch over unless the measurer is behind; then measure it here.
            if (measurer && measurer->waiting() < 2) {
                measurer->submit(std::exchange(batch.entries, {}));
                batch.entries.reserve(kBatchSize, kBatchBytes);
                if (!recordMeasured(measurer->takeMeasured())) return false;
            } else {
                processBatch(batch, node, depth, futures, token);
                if (isCancelled(token)) return false;
            }
        } catch (const fs::filesystem_error&) {
            // The entry is left out; the listing goes on.
        }
    }
    if (!batch.entries.empty()) {
        processBatch(batch, node, depth, futures, token);
        if (isCancelled(token)) return false;
    }
    if (measurer) {
        measurer->finish();
        if (!recordMeasured(measurer->takeMeasured())) return false;
    }
    return true;
}

void Tarvo::processBatch(Batch& batch, std::shared_ptr<FileNode>& node, std::int32_t depth,
                         PendingTasks& futures, CancellationToken* token) {
    makeRoomForChildren(*node, batch.entries.size());
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
        if (isCancelled(token)) break;
        const std::string_view name = batch.entries[i];
        try {
            recordEntry(batch.directoryFd, batch.directoryPath, name,
                        measureEntry(batch.directoryFd, name), node, depth, futures, token);
        } catch (const std::exception&) {
            // The entry is abandoned; children already appended stay.
        }
    }
    batch.entries.clear();
}

// The system calls for one entry; safe on any thread, as it only reads the scanner's settings.
Tarvo::MeasuredEntry Tarvo::measureEntry(int directoryFd, std::string_view name) const {
    MeasuredEntry entry;
    entry.examined =
        ::fstatat(directoryFd, name.data(), &entry.status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!entry.examined) entry.statusError = errno;
    // What can be examined is measured, readable or not, as du does.
    if (diskUsageRules) return entry;
    // The read test comes first in effect: an unreadable item is an empty leaf whatever it is.
    if (!entry.examined || readTestNeeded(entry.status)) {
        if (::faccessat(directoryFd, name.data(), R_OK, 0) != 0) entry.readError = errno;
    }
    return entry;
}

// Puts one measured entry into the directory's node; only the directory's own thread calls it.
void Tarvo::recordEntry(int directoryFd, std::string_view directoryPath, std::string_view name,
                        const MeasuredEntry& entry, std::shared_ptr<FileNode>& node,
                        std::int32_t depth, PendingTasks& futures, CancellationToken* token) {
    if (!recordUnlessFolder(directoryPath, name, entry, node->children, node->size)) return;
    const std::string path = joinPath(directoryPath, name);
    if (depth < parallelDepthLimit && takeTaskSlot()) {
        startTask(directoryFd, name, path, entry.status, depth, futures, token);
        return;
    }
    const FoundDirectory found{directoryFd, name, entry.status};
    if (auto child = walkDirectory(path, &found, depth + 1, false, token)) {
        appendChild(*node, std::move(child));
    }
}

bool Tarvo::recordUnlessFolder(std::string_view directoryPath, std::string_view name,
                               const MeasuredEntry& entry,
                               std::vector<std::shared_ptr<FileNode>>& children,
                               std::uint64_t& size) const {
    if (diskUsageRules) {
        std::string path = joinPath(directoryPath, name);
        if (!entry.examined) {
            writeLine("[access error] " + path + " : " + errorText(entry.statusError));
            children.push_back(notExaminedNode(std::move(path)));
            return false;
        }
        if (S_ISDIR(entry.status.st_mode)) return true;
        children.push_back(measuredNode(std::move(path), entry.status, useAllocatedSize));
        size += children.back()->size;
        return false;
    }
    if (entry.readError != 0) {
        std::string path = joinPath(directoryPath, name);
        writeDiagnosticLine("[access error] " + path + " : " + errorText(entry.readError));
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

// Takes one of the taskLimit slots if one is free. The unlocked test keeps taskMutex off the
// path of every folder once the limit is reached; the test under the lock decides.
bool Tarvo::takeTaskSlot() {
    if (activeTasks.load() >= taskLimit) return false;
    std::lock_guard lock(taskMutex);
    if (activeTasks.load() >= taskLimit) return false;
    activeTasks.fetch_add(1);
    return true;
}

// Starts a task for a sub-directory on the slot already taken for it.
void Tarvo::startTask(int parentFd, std::string_view name, const std::string& entryPath,
                      const struct stat& status, std::int32_t depth, PendingTasks& futures,
                      CancellationToken* token) {
    try {
        // Room first: once the thread runs, its future must never be lost, or nobody would
        // wait for a task that still uses this scanner and the parent's open directory.
        futures.reserve(futures.size() + 1);
        std::promise<std::shared_ptr<FileNode>> promise;
        std::future<std::shared_ptr<FileNode>> future = promise.get_future();
        startDetachedThread(
            [this, parentFd, name = std::string(name), path = entryPath, status, depth, token,
             promise = std::move(promise)]() mutable {
                try {
                    const FoundDirectory found{parentFd, name, status};
                    auto result = walkDirectory(path, &found, depth + 1, false, token);
                    activeTasks.fetch_sub(1);  // before the result is visible to the parent
                    promise.set_value(std::move(result));
                } catch (...) {
                    activeTasks.fetch_sub(1);
                    promise.set_exception(std::current_exception());
                }
            },
            kTaskStackSize);
        futures.push_back(std::move(future));
    } catch (...) {
        // A task that never started gives its slot back, or each such failure would shrink
        // the scan's parallelism for good.
        activeTasks.fetch_sub(1);
        throw;
    }
}
