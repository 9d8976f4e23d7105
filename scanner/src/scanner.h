#pragma once

#include <sys/stat.h>

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "batch_names.h"
#include "cancellation_token.h"
#include "diagnostics.h"
#include "file_node.h"
#include "folder_size_result.h"

namespace platform {
class DirectoryListing;
}

// The scanner: one object per scan, holding the scan's settings, the walk's shared state and
// the scope tables. Build it, call calculateFolderSizes once, destroy it.
//
// Threads: the constructor and calculateFolderSizes run on the caller's thread; the walk runs
// there and on at most taskLimit task threads. Members are only read by the walk, except
// activeTasks (atomic), visitedDirectories (under visitedMutex) and scanRoot (written once,
// during the root's check, before any task exists).
class Tarvo {
public:
    using PendingTasks = std::vector<std::future<std::shared_ptr<FileNode>>>;

    // Up to 64 entries of one directory, named relative to that directory, which stays open
    // while they are measured.
    struct Batch {
        int directoryFd = -1;
        std::string_view directoryPath;  // the listing folder's path, which outlives the batch
        BatchNames entries;
    };

    // What the system said of one entry, gathered on any thread and recorded in the tree by
    // the thread that walks the entry's directory.
    struct MeasuredEntry {
        struct stat status;
        bool examined = false;  // status holds the entry's own status
        int readError = 0;      // errno of a failed read test; 0 when readable or not tested
        int statusError = 0;    // errno of the failed status call when not examined
    };

    // The first flag is not read: it stays for the scanner's documented construction,
    // Tarvo(true, 0, useAllocatedSize, countDirectorySize). A task limit of 0 or less means the
    // hardware thread count; the limit is never below 1.
    Tarvo(bool unusedFlag, int taskLimit, bool useAllocatedSize, bool countDirectorySize);
    ~Tarvo();
    Tarvo(const Tarvo&) = delete;
    Tarvo& operator=(const Tarvo&) = delete;

    // Scan entry: measures path as a leaf (symbolic link or file) or walks it (folder).
    FolderSizeResult calculateFolderSizes(const std::string& path, bool totalOnly, CancellationToken* token);
    // The same scan entry with another walk for a folder: walkFolder() answers its node.
    FolderSizeResult calculateFolderSizesWith(const std::string& path, CancellationToken* token,
                                              const std::function<std::shared_ptr<FileNode>()>& walkFolder);

    // The walk.
    std::shared_ptr<FileNode> processDirectoryParallel(const std::string& path, std::int32_t depth, bool totalOnly,
                                                       CancellationToken* token);
    void processBatch(Batch& batch, std::shared_ptr<FileNode>& node, std::int32_t depth, PendingTasks& futures,
                      CancellationToken* token);

    // Measurement of one item.
    std::uint64_t getFileSizeByFsType(const std::string& path);
    std::pair<std::uint64_t, bool> getFileInfo(const std::string& path);
    bool isSymLink(const std::string& path);
    std::shared_ptr<FileNode> processFile(const std::string& path, CancellationToken* token);

    // Scope rules.
    bool shouldSkipDirectory(const std::string& path);
    bool hasAccessPermission(const std::string& path);
    bool isMountPoint(const std::string& path);
    bool isSubPathOfMountPoint(const std::string& path);
    bool isCoveredByFirmlink(const std::string& path);

    // The foreign volumes of the running system, read once at construction.
    std::unordered_set<std::string> getMountPoints();

    std::int32_t taskLimit;
    std::int32_t parallelDepthLimit;
    bool useAllocatedSize;
    bool countDirectorySize;
    std::atomic<std::int32_t> activeTasks;
    std::mutex taskMutex;
    std::unordered_set<std::string> visitedDirectories;
    std::mutex visitedMutex;
    std::unordered_set<std::string> mountPoints;
    std::string scanRoot;
    // Firmlinked locations: absolute path to its form relative to the data volume.
    std::unordered_map<std::string, std::string> firmlinks;
    std::vector<std::string> dataVolumePrefixes;
    std::string rootFsType;
    // Count as du and ncdu do (set before the scan, by the options entry only; the pool walk
    // follows it, the task walk never sees it).
    bool diskUsageRules = false;
    // Where the scan's diagnostics go (set before the scan by its entry; stderr by default).
    DiagnosticSink diagnostics;

    // Under disk-usage rules: the root when it is not a folder, measured as one item.
    std::shared_ptr<FileNode> measureSingleItem(const std::string& path);
    // Under disk-usage rules: the size shown of facts (disk usage or apparent size).
    std::uint64_t shownSizeOf(const NodeFacts& facts) const;
    // Reports one diagnostic line; under disk-usage rules with names escaped for a terminal.
    void writeLine(std::string_view text, const DiagnosticFacts& facts) const;

    // The steps both walks take (walk_step_methods.cc); the walks decide who takes them, when.

    // A directory about to be walked, as its parent's listing found it: the parent stays open
    // and the directory's status is already known.
    struct FoundDirectory {
        int parentFd;
        std::string_view name;  // its data() is NUL-terminated
        const struct stat& status;
    };

    // Once, on the scan's thread, before the walk: the root's device and the items under "/".
    void prepareWalk(const std::string& rootPath);
    bool walkPrepared = false;
    // The checks before a directory is listed (found is null for the walk's root). Answers
    // false when the walk ends here, with node set to what the directory then stands for
    // (possibly nothing).
    bool passesChecks(const std::string& path, const FoundDirectory* found, std::int32_t depth,
                      std::shared_ptr<FileNode>& node, CancellationToken* token);
    // Under disk-usage rules: a folder that could not be listed keeps its own size, is flagged
    // and gets one line.
    void noteUnlistable(FileNode& node, const std::string& text, const DiagnosticFacts& facts) const;
    // An entry or sub-folder left out on an error (memory running out): under disk-usage rules
    // one line, under the classic ones silently, as they say.
    void noteAbandoned(std::string_view path, const std::exception& error) const;
    // The system calls for one entry; safe on any thread, as it only reads the settings.
    MeasuredEntry measureEntry(int directoryFd, std::string_view name) const;
    // Records a measured entry that is not a folder to walk (an unreadable item, a link, a
    // file) into a folder's children and size; answers true for a folder, left to the caller.
    bool recordUnlessFolder(std::string_view directoryPath, std::string_view name, const MeasuredEntry& entry,
                            std::vector<std::shared_ptr<FileNode>>& children, std::uint64_t& size) const;
    // The same under disk-usage rules: a leaf goes into leaves, and size grows by the size shown.
    bool recordLeafUnlessFolder(std::string_view directoryPath, std::string_view name, const MeasuredEntry& entry,
                                LeafBatch& leaves, std::uint64_t& size) const;

private:
    // Identity of an item directly under "/", for the root-alias test.
    struct RootEntry {
        dev_t device;
        ino_t inode;
    };

    std::shared_ptr<FileNode> walkDirectory(const std::string& path, const FoundDirectory* found, std::int32_t depth,
                                            bool totalOnly, CancellationToken* token);
    bool passesDiskUsageChecks(const std::string& path, const FoundDirectory* found, std::int32_t depth,
                               std::shared_ptr<FileNode>& node);
    bool listAndMeasure(platform::DirectoryListing& directory, const std::string& path, std::shared_ptr<FileNode>& node,
                        std::int32_t depth, PendingTasks& futures, CancellationToken* token);
    void recordEntry(int directoryFd, std::string_view directoryPath, std::string_view name, const MeasuredEntry& entry,
                     std::shared_ptr<FileNode>& node, std::int32_t depth, PendingTasks& futures,
                     CancellationToken* token);
    bool takeTaskSlot();
    bool isRootAlias(const std::string& path, std::string_view name, const struct stat& status) const;
    bool readTestNeeded(const struct stat& status) const;
    void noteMountPointsNearRoot(const std::string& walkRoot);
    std::uint64_t chooseSize(std::uint64_t logicalSize, std::uint64_t allocatedSize) const;
    std::uint64_t sizeByRule(const std::string& path, std::uint64_t logicalSize);
    std::uint64_t sizeByRule(const struct stat& status) const;
    void startTask(int parentFd, std::string_view name, const std::string& entryPath, const struct stat& status,
                   std::int32_t depth, PendingTasks& futures, CancellationToken* token);

    // Filled when the walk starts, before any task exists; read-only afterwards.
    // Looked up by a name as the listing gives it, without making a string of it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, RootEntry, NameHash, std::equal_to<>> rootEntries;
    dev_t rootDevice = 0;
    bool readTestSkippable = false;
    // Under disk-usage rules: folders entered, by identity, so none is walked twice.
    struct FolderIdentity {
        dev_t device;
        ino_t inode;
        bool operator==(const FolderIdentity&) const = default;
    };
    struct FolderIdentityHash {
        std::size_t operator()(const FolderIdentity& id) const noexcept {
            return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                              static_cast<std::uint64_t>(id.device));
        }
    };
    std::unordered_set<FolderIdentity, FolderIdentityHash> enteredFolders;  // under visitedMutex
    // Whether a folder can be met twice: only through a second mount of the root's volume (a
    // directory has one parent), so a volume mounted once needs no set of folders entered.
    bool foldersMayRepeat = true;
    // Set at the root's check: whether the mount-point rules can apply to found directories.
    bool mountPointNearRoot = true;
};
