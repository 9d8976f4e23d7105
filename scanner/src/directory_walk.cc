// The task walk, behind calculateFolderSizes: one directory becomes a size subtree.
// Sub-directories near the top of the tree go to task threads while fewer than taskLimit run;
// all others are walked depth-first on the thread that found them. (pool_walk/ gives the same
// tree with a fixed set of threads that share folders at every depth; the steps both take for
// a folder and its entries are in walk_step_methods.cc.)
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

#include "batch_measurer.h"
#include "detached_thread.h"
#include "diagnostics.h"
#include "platform/directory_listing.h"
#include "scanner.h"
#include "walk_steps.h"

namespace fs = std::filesystem;

namespace {

// Stack of a task thread, whose walk recurses once per folder level, with larger frames under
// AddressSanitizer. 8 MiB, a main thread's default, leaves room for a long chain of folders in
// both builds (bench/README.md has the measures); it is only reserved address space until a
// deep tree needs it.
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

}  // namespace

std::shared_ptr<FileNode> Tarvo::processDirectoryParallel(const std::string& path, std::int32_t depth, bool totalOnly,
                                                          CancellationToken* token) {
    if (!walkPrepared) {
        try {
            prepareWalk(path);
        } catch (const std::exception& error) {
            diagnostics.report(std::string("Error processing directory: ") + error.what(), factsOf(error, path));
            return std::make_shared<FileNode>(path, path, 0, true);
        }
    }
    return walkDirectory(path, nullptr, depth, totalOnly, token);
}

std::shared_ptr<FileNode> Tarvo::walkDirectory(const std::string& path, const FoundDirectory* found, std::int32_t depth,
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
            diagnostics.report(std::string("Error processing directory: ") + error.what(), factsOf(error, path));
            return node;
        }
    } catch (const std::exception& error) {
        diagnostics.report(std::string("Error processing directory: ") + error.what(), factsOf(error, path));
        return std::make_shared<FileNode>(path, path, 0, true);
    }
}

// Lists the directory in batches of 64, measuring each batch as it fills, so a large
// directory is never held whole. Once a directory proves large (a second full batch) and a
// task slot is free, a measurer takes batches over while this thread goes on listing and
// records what comes back. Answers false when the scan was cancelled.
bool Tarvo::listAndMeasure(platform::DirectoryListing& directory, const std::string& path,
                           std::shared_ptr<FileNode>& node, std::int32_t depth, PendingTasks& futures,
                           CancellationToken* token) {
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
                    recordEntry(batch.directoryFd, path, measured.names[i], measured.entries[i], node, depth, futures,
                                token);
                } catch (const std::exception&) {
                    // The entry is abandoned; children already appended stay.
                }
            }
        }
        return !isCancelled(token);
    };

    for (;;) {
        const char* name = nextName(directory, path);
        if (name == nullptr) break;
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

void Tarvo::processBatch(Batch& batch, std::shared_ptr<FileNode>& node, std::int32_t depth, PendingTasks& futures,
                         CancellationToken* token) {
    makeRoomForChildren(*node, batch.entries.size());
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
        if (isCancelled(token)) break;
        const std::string_view name = batch.entries[i];
        try {
            recordEntry(batch.directoryFd, batch.directoryPath, name, measureEntry(batch.directoryFd, name), node,
                        depth, futures, token);
        } catch (const std::exception&) {
            // The entry is abandoned; children already appended stay.
        }
    }
    batch.entries.clear();
}

// Puts one measured entry into the directory's node; only the directory's own thread calls it.
void Tarvo::recordEntry(int directoryFd, std::string_view directoryPath, std::string_view name,
                        const MeasuredEntry& entry, std::shared_ptr<FileNode>& node, std::int32_t depth,
                        PendingTasks& futures, CancellationToken* token) {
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
void Tarvo::startTask(int parentFd, std::string_view name, const std::string& entryPath, const struct stat& status,
                      std::int32_t depth, PendingTasks& futures, CancellationToken* token) {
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
