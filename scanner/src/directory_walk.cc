// The parallel walk: one directory becomes a size subtree. Sub-directories near the top of the
// tree go to task threads while fewer than taskLimit run; all others are walked depth-first on
// the thread that found them.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <future>

#include "detached_thread.h"
#include "diagnostics.h"
#include "file_measurement.h"
#include "scanner.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBatchSize = 64;

// Stack of a task thread. The walk recurses once per folder level. Measured on a chain of
// 2,000 folders (about the deepest the 4,096-byte path limit allows; deeper items fail their
// first system call and are never entered): under 1 MiB in an optimised build, under 4 MiB
// with AddressSanitizer. 8 MiB, a main thread's default, leaves room for both; it is only
// reserved address space until a deep tree needs it.
constexpr std::size_t kTaskStackSize = std::size_t{8} << 20;

bool isCancelled(const CancellationToken* token) {
    return token != nullptr && token->isCancelled();
}

// Waits for every task still pending when a directory's walk ends, whichever way it ends, so
// that no task outlives the walk that started it.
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

// Child order: larger first, then path bytes as unsigned values (std::string compares so).
bool comesBefore(const std::shared_ptr<FileNode>& a, const std::shared_ptr<FileNode>& b) {
    if (a->size != b->size) return a->size > b->size;
    return a->path < b->path;
}

void appendChild(FileNode& parent, std::shared_ptr<FileNode> child) {
    parent.size += child->size;
    parent.children.push_back(std::move(child));
}

void appendLeaf(FileNode& parent, const std::string& path, std::uint64_t size) {
    appendChild(parent, std::make_shared<FileNode>(path, path, size, false));
}

// Whether path is taken for the item of the same name directly under "/" (a folder reached
// both through a data-volume path and from the root), which is counted there instead.
bool isRootAlias(const std::string& path) {
    const fs::path decomposed(path);
    if (!decomposed.has_parent_path() || decomposed.parent_path().native() == "/") return false;
    const std::string alias = "/" + decomposed.filename().native();
    return fs::exists(alias) && is_hard_link(path, alias);
}

}  // namespace

std::shared_ptr<FileNode> Tarvo::processDirectoryParallel(const std::string& path,
                                                          std::int32_t depth, bool totalOnly,
                                                          CancellationToken* token) {
    if (isCancelled(token)) return nullptr;
    try {
        auto node = std::make_shared<FileNode>(
            path, path, countDirectorySize ? getFileSizeByFsType(path) : 0, true);
        if (!hasAccessPermission(path)) return node;
        if (isSymLink(path)) return processFile(path, token);
        if (isRootAlias(path)) return nullptr;
        if (!fs::exists(path)) return node;
        if (shouldSkipDirectory(path)) return node;
        {
            std::lock_guard lock(visitedMutex);
            if (!visitedDirectories.insert(path).second) return nullptr;
        }

        try {
            Batch batch;
            batch.reserve(kBatchSize);
            PendingTasks futures;
            PendingTasksWaiter waiter(futures);

            // A folder we may not open lists as empty; any other failure is this folder's error.
            for (const fs::directory_entry& entry :
                 fs::directory_iterator(path, fs::directory_options::skip_permission_denied)) {
                if (isCancelled(token)) return nullptr;
                try {
                    batch.push_back(entry);
                    if (batch.size() == kBatchSize) {
                        processBatch(batch, node, depth, futures, token);
                        if (isCancelled(token)) return nullptr;
                    }
                } catch (const fs::filesystem_error&) {
                    // The entry is left out; the listing goes on.
                }
            }
            if (!batch.empty()) {
                processBatch(batch, node, depth, futures, token);
                if (isCancelled(token)) return nullptr;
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

            if (!node->children.empty()) {
                std::sort(node->children.begin(), node->children.end(), comesBefore);
            }
            if (totalOnly) node->children.clear();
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

void Tarvo::processBatch(Batch& batch, std::shared_ptr<FileNode>& node, std::int32_t depth,
                         PendingTasks& futures, CancellationToken* token) {
    for (const fs::directory_entry& entry : batch) {
        if (isCancelled(token)) break;
        try {
            const std::string& entryPath = entry.path().native();
            if (!hasAccessPermission(entryPath)) {
                // Unreadable items, folders included, stay visible as empty leaves.
                node->children.push_back(std::make_shared<FileNode>(entryPath, entryPath, 0, false));
                continue;
            }
            if (isSymLink(entryPath)) {
                appendLeaf(*node, entryPath, getFileInfo(entryPath).first);
                continue;
            }
            const auto [size, isDirectory] = getFileInfo(entryPath);
            // The unlocked test keeps taskMutex off the path of every folder once the limit is
            // reached; the test under the lock decides.
            if (isDirectory && depth < parallelDepthLimit && activeTasks.load() < taskLimit) {
                std::lock_guard lock(taskMutex);
                if (activeTasks.load() < taskLimit) {
                    startTask(entryPath, depth, futures, token);
                    continue;
                }
            }
            if (isDirectory) {
                if (auto child = processDirectoryParallel(entryPath, depth + 1, false, token)) {
                    appendChild(*node, std::move(child));
                }
            } else if (size > 0) {
                appendLeaf(*node, entryPath, size);
            }
        } catch (const std::exception&) {
            // The entry is abandoned; children already appended stay.
        }
    }
    batch.clear();
}

void Tarvo::startTask(const std::string& entryPath, std::int32_t depth, PendingTasks& futures,
                      CancellationToken* token) {
    // Room first: once the thread runs, its future must never be lost, or nobody would wait
    // for a task that still uses this scanner.
    futures.reserve(futures.size() + 1);
    std::promise<std::shared_ptr<FileNode>> promise;
    std::future<std::shared_ptr<FileNode>> future = promise.get_future();

    activeTasks.fetch_add(1);
    try {
        startDetachedThread(
            [this, path = entryPath, depth, token, promise = std::move(promise)]() mutable {
                try {
                    auto result = processDirectoryParallel(path, depth + 1, false, token);
                    activeTasks.fetch_sub(1);  // before the result is visible to the parent
                    promise.set_value(std::move(result));
                } catch (...) {
                    activeTasks.fetch_sub(1);
                    promise.set_exception(std::current_exception());
                }
            },
            kTaskStackSize);
    } catch (...) {
        // A task that never started gives its slot back, or each such failure would shrink
        // the scan's parallelism for good.
        activeTasks.fetch_sub(1);
        throw;
    }
    futures.push_back(std::move(future));
}
