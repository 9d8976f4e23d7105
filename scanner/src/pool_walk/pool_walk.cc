#include "pool_walk.h"

#include <fcntl.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "platform/platform.h"
#include "walk_steps.h"

namespace {

// Threads when the caller leaves the choice to us: a walk waits on the disk as much as on the
// processor, so more threads than cores keep more requests in flight: a cold cache is walked
// much faster that way, and a warm one stays within the goals (bench/README.md has the figures).
constexpr unsigned kLeastDefaultThreads = 8;

std::size_t threadsFor(unsigned requested) {
    const unsigned count = requested > 0 ? requested : std::max(platform::hardwareThreadCount(), kLeastDefaultThreads);
    return std::clamp(count, 1u, PoolWalk::kMostThreads);
}

}  // namespace

void PoolWalk::reportDirectoryError(const std::exception& error, std::string_view path) const {
    scanner_.writeLine(std::string("Error processing directory: ") + error.what(), factsOf(error, path));
}

PoolWalk::PoolWalk(Tarvo& scanner, unsigned threadCount, CancellationToken* token, ScanProgress* progress,
                   CompactTree* compactInto)
    : scanner_(scanner),
      threadCount_(threadsFor(threadCount)),
      token_(token),
      progress_(progress),
      compactInto_(scanner.diskUsageRules ? compactInto : nullptr),
      queues_(threadCount_) {
    // The leaves of a disk-usage scan live in batches that only a compact tree takes.
    if (scanner.diskUsageRules && compactInto == nullptr) {
        throw std::invalid_argument("a disk-usage walk needs a compact tree to build");
    }
}

std::shared_ptr<FileNode> PoolWalk::walk(const std::string& path, bool totalOnly) {
    totalOnly_ = totalOnly;
    if (!scanner_.walkPrepared) {
        try {
            scanner_.prepareWalk(path);
        } catch (const std::exception& error) {
            reportDirectoryError(error, path);
            return scanner_.diskUsageRules ? notExaminedNode(path) : std::make_shared<FileNode>(path, path, 0, true);
        }
    }
    if (isCancelled(token_)) return nullptr;

    std::shared_ptr<FileNode> node;
    SharedListing listing;
    std::string rootPath = path;
    if (!openFolder(rootPath, nullptr, 0, node, listing)) {
        // Not listed: the node has no children to leave out for totalOnly.
        if (node) count(1, node->size);
        return node;
    }
    count(1, node->size);

    std::vector<std::thread> helpers;
    try {
        auto root = std::make_shared<FolderInProgress>(node, nullptr, 0);
        helpers.reserve(threadCount_ - 1);
        for (std::size_t self = 1; self < threadCount_; ++self) {
            try {
                helpers.emplace_back([this, self] { work(self); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the walk goes on with those it has
            }
        }
        listFolder(0, root, listing);
        listing.reset();
        root.reset();
        work(0);
    } catch (const std::exception& error) {
        // Only memory can run out here, before the root's listing began.
        reportDirectoryError(error, path);
        queues_.finish();
        root_ = node;
    }
    for (std::thread& helper : helpers) helper.join();
    if (isCancelled(token_)) return nullptr;
    return root_;
}

void PoolWalk::work(std::size_t self) {
    try {
        // Tested before each wait as well: a job cut short by cancellation queues nothing
        // more, and a thread that then waited for work would wait for ever.
        while (!isCancelled(token_)) {
            std::optional<WalkJob> job = queues_.take(self);
            if (!job || isCancelled(token_)) break;
            std::visit([&](auto& piece) { run(self, piece); }, *job);
        }
    } catch (const std::exception& error) {
        // A job's own failures are handled where they happen; this is the scheduler's (memory).
        reportDirectoryError(error, {});
    }
    // Cancelled or failed: nobody else need go on. Done: the walk was over anyway.
    queues_.finish();
}

bool PoolWalk::openFolder(std::string& path, const Tarvo::FoundDirectory* found, std::int32_t depth,
                          std::shared_ptr<FileNode>& node, SharedListing& listing) {
    try {
        if (!scanner_.passesChecks(path, found, depth, node, token_)) return false;
        DirectoryStream stream;
        try {
            stream = found ? openDirectory(found->parentFd, found->name.data(), path)
                           : openDirectory(AT_FDCWD, path.c_str(), path);
        } catch (const std::exception& error) {
            // The node stands as built: its own size, no children.
            if (scanner_.diskUsageRules) {
                scanner_.noteUnlistable(*node, std::string("Error processing directory: ") + error.what(),
                                        factsOf(error, path));
            } else {
                reportDirectoryError(error, path);
            }
            return false;
        }
        // Null: refused for lack of permission, listed as empty (as unlistable, du's way).
        if (stream == nullptr) {
            if (scanner_.diskUsageRules) {
                scanner_.noteUnlistable(*node, "[access error] " + path + " : " + errorText(EACCES),
                                        {path, Operation::open, EACCES});
            }
            return false;
        }
        listing = std::make_shared<OpenedFolder>(OpenedFolder{std::move(stream), std::move(path)});
        return true;
    } catch (const std::exception& error) {
        reportDirectoryError(error, path);
        node = scanner_.diskUsageRules ? notExaminedNode(found ? std::string(found->name) : path)
                                       : std::make_shared<FileNode>(path, path, 0, true);
        return false;
    }
}

void PoolWalk::run(std::size_t self, FolderJob& job) {
    std::shared_ptr<FolderInProgress> parent = std::move(job.parent);
    const std::int32_t depth = parent->depth + 1;
    std::string path;
    SharedListing listing;
    try {
        std::shared_ptr<FileNode> node;
        path = joinPath(job.parentListing->path, job.name());
        const Tarvo::FoundDirectory found{job.parentListing->fd(), job.name(), job.status};
        const bool toList = openFolder(path, &found, depth, node, listing);
        job.parentListing.reset();  // opened: the parent may close without waiting for us
        if (node) count(1, node->size);
        if (toList) {
            auto folder = std::make_shared<FolderInProgress>(node, parent, depth);
            parent.reset();  // the folder holds its parent's piece from now on
            listFolder(self, folder, listing);
            return;
        }
        if (node) addChild(*parent, std::move(node));
    } catch (const std::exception& error) {
        // The sub-folder is left out, as any entry that fails.
        scanner_.noteAbandoned(listing ? listing->path : path.empty() ? job.childName : path, error);
    }
    if (parent) release(std::move(parent));
}

void PoolWalk::run(std::size_t self, BatchJob& job) {
    measureBatch(self, job.folder, job.listing, job.names);
    job.listing.reset();
    release(std::move(job.folder));
}

// Lists a folder in batches of 64; each batch is measured here, or handed to the queue when
// a thread waits for work. Ends the listing's piece of the folder, unless cancelled.
void PoolWalk::listFolder(std::size_t self, const std::shared_ptr<FolderInProgress>& folder,
                          const SharedListing& listing) {
    try {
        BatchNames batch;
        batch.reserve(kBatchSize, kBatchBytes);
        for (;;) {
            const char* name = nextName(*listing->listing, listing->path);
            if (name == nullptr) break;
            if (isCancelled(token_)) return;
            batch.add(name);
            if (batch.size() < kBatchSize) continue;
            if (queues_.anyIdle()) {
                handOver(self, folder, listing, batch);
            } else {
                measureBatch(self, folder, listing, batch);
                batch.clear();
            }
        }
        if (!batch.empty()) measureBatch(self, folder, listing, batch);
    } catch (const std::exception& error) {
        // What was recorded so far stands.
        if (scanner_.diskUsageRules) {
            std::lock_guard lock(folder->mutex);
            scanner_.noteUnlistable(*folder->node, std::string("Error processing directory: ") + error.what(),
                                    factsOf(error, listing->path));
        } else {
            reportDirectoryError(error, listing->path);
        }
    }
    if (isCancelled(token_)) return;
    release(folder);
}

void PoolWalk::handOver(std::size_t self, const std::shared_ptr<FolderInProgress>& folder, const SharedListing& listing,
                        BatchNames& names) {
    folder->unfinished.fetch_add(1, std::memory_order_relaxed);
    try {
        queues_.push(self, BatchJob{folder, listing, std::move(names)});
    } catch (...) {
        folder->unfinished.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
    names = BatchNames();
    names.reserve(kBatchSize, kBatchBytes);
}

// Measures and records one batch: its leaves go into the folder at once, under its lock, and
// its sub-folders into this thread's queue.
void PoolWalk::measureBatch(std::size_t self, const std::shared_ptr<FolderInProgress>& folder,
                            const SharedListing& listing, const BatchNames& names) {
    const std::string& path = listing->path;
    const int fd = listing->fd();
    const bool leavesApart = compactInto_ != nullptr;
    std::vector<std::shared_ptr<FileNode>> children;
    LeafBatch leaves;
    std::uint64_t size = 0;
    try {
        if (leavesApart) {
            leaves.leaves.reserve(names.size());
        } else {
            children.reserve(names.size());
        }
    } catch (const std::exception& error) {
        // Out of memory: the batch is left out, as its entries would be one by one.
        scanner_.noteAbandoned(path, error);
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (isCancelled(token_)) return;
        const std::string_view name = names[i];
        try {
            const Tarvo::MeasuredEntry entry = scanner_.measureEntry(fd, name);
            const bool isFolder = leavesApart ? scanner_.recordLeafUnlessFolder(path, name, entry, leaves, size)
                                              : scanner_.recordUnlessFolder(path, name, entry, children, size);
            if (!isFolder) continue;
            folder->unfinished.fetch_add(1, std::memory_order_relaxed);
            try {
                queues_.push(self, FolderJob{folder, listing, std::string(name), entry.status});
            } catch (...) {
                folder->unfinished.fetch_sub(1, std::memory_order_relaxed);
                throw;
            }
        } catch (const std::exception& error) {
            // The entry is abandoned; what was recorded stays.
            scanner_.noteAbandoned(joinPath(path, name), error);
        }
    }
    try {
        std::vector<CompactNode> records;
        if (leavesApart) records = compactInto_->recordsOf(leaves, factsOf(*folder->node)->device);
        std::lock_guard lock(folder->mutex);
        if (leavesApart) {
            static_cast<MeasuredNode&>(*folder->node).pending.batches.push_back(std::move(records));
            for (const LeafBatch::Leaf& leaf : leaves.leaves) countInto(*folder, leaf.facts, nullptr);
        } else {
            std::vector<std::shared_ptr<FileNode>>& into = folder->node->children;
            into.insert(into.end(), std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
        }
        folder->node->size += size;
    } catch (const std::exception& error) {
        // Out of memory: the batch's leaves are left out.
        scanner_.noteAbandoned(path, error);
        return;
    }
    count(leavesApart ? leaves.size() : children.size(), size);
}

void PoolWalk::addChild(FolderInProgress& parent, std::shared_ptr<FileNode> child,
                        std::unique_ptr<HardLinksBelow> childLinks) {
    if (compactInto_ != nullptr) {
        // The sub-folder joins its folder as a record in the tree; its node goes with this call.
        const CompactNode record = compactInto_->folderRecord(*child);
        std::lock_guard lock(parent.mutex);
        static_cast<MeasuredNode&>(*parent.node).pending.folders.push_back(record);
        parent.node->size += child->size;
        countInto(parent, *factsOf(*child), std::move(childLinks));
        return;
    }
    std::lock_guard lock(parent.mutex);
    parent.node->children.push_back(child);
    parent.node->size += child->size;
}

void PoolWalk::countInto(FolderInProgress& folder, const NodeFacts& child, std::unique_ptr<HardLinksBelow> childLinks) {
    NodeFacts* facts = factsOf(*folder.node);
    if (facts == nullptr) return;
    if (!folder.links) folder.links = std::make_unique<HardLinksBelow>();
    folder.links->add(*facts, child, std::move(childLinks));
}

// Ends one piece of a folder. The thread that ends a folder's last piece finishes it and hands
// it to its parent, which may finish in turn, up to the root; nobody waits for a sub-tree.
void PoolWalk::release(std::shared_ptr<FolderInProgress> folder) {
    while (folder && folder->unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FileNode& node = *folder->node;
        std::unique_ptr<HardLinksBelow> links = std::move(folder->links);
        if (const NodeFacts* facts = factsOf(node)) {
            // Each inode once: the total is the tally's, not the sum of the children's sizes.
            node.size = scanner_.shownSizeOf(*facts);
            if (links) links->dropComplete();
            if (links && links->empty()) links.reset();
        }
        if (!folder->parent) {
            if (totalOnly_) {
                node.children = {};
                if (node.hasFacts) static_cast<MeasuredNode&>(node).pending = {};
            }
            finish(node);
            root_ = folder->node;
            queues_.finish();
            return;
        }
        finish(node);
        std::shared_ptr<FolderInProgress> parent = std::move(folder->parent);
        try {
            addChild(*parent, folder->node, std::move(links));
        } catch (const std::exception& error) {
            // Out of memory: the sub-folder is left out.
            scanner_.noteAbandoned(node.path, error);
        }
        folder = std::move(parent);
    }
}

void PoolWalk::finish(FileNode& folder) {
    if (compactInto_ == nullptr) {
        try {
            finishChildren(folder);
        } catch (const std::exception&) {
            // Only giving back spare room can fail; the order is already made.
        }
        return;
    }
    // The compact tree puts sub-folders and leaves in the child order together.
    try {
        compactInto_->compactChildren(static_cast<MeasuredNode&>(folder));
    } catch (const std::exception& error) {
        // Out of memory: what lies below the folder is left out.
        scanner_.noteAbandoned(folder.path, error);
        static_cast<MeasuredNode&>(folder).pending = {};
    }
}

void PoolWalk::count(std::uint64_t items, std::uint64_t bytes) {
    if (progress_ != nullptr) progress_->add(items, bytes);
}
