#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "cancellation_token.h"
#include "compact_tree/compact_tree.h"
#include "file_node.h"
#include "scan_progress.h"
#include "scanner.h"
#include "work_queues.h"

// The pool walk: walks one folder with a fixed set of threads, started by walk and all
// finished before it returns, which share folders and a large folder's batches at every
// depth. Each folder's node is finished by the thread that ends its last piece, so no thread
// waits for another's sub-tree. It gives the tree of the scanner's task walk: the checks,
// listing, measuring, recording and diagnostics are the scanner's own; only who does what,
// when, differs.
class PoolWalk {
public:
    // threadCount 0 means the hardware thread count, and at least 8; progress may be null.
    // Under disk-usage rules, compactInto takes each child as a record once it is measured (a
    // leaf) or finished (a folder), so the walk holds nodes only for folders not finished yet.
    PoolWalk(Tarvo& scanner, unsigned threadCount, CancellationToken* token, ScanProgress* progress,
             CompactTree* compactInto = nullptr);
    PoolWalk(const PoolWalk&) = delete;
    PoolWalk& operator=(const PoolWalk&) = delete;

    // Walks the folder at path as the scan's root, on the calling thread and the pool's;
    // answers what the task walk's processDirectoryParallel(path, 0, totalOnly, token) would.
    std::shared_ptr<FileNode> walk(const std::string& path, bool totalOnly);

    // At most this many threads, whatever is asked for.
    static constexpr unsigned kMostThreads = 256;

private:
    void work(std::size_t self);
    // Checks and opens a folder; on success the listing takes path over (a deep tree's paths
    // are long, and each is made once).
    bool openFolder(std::string& path, const Tarvo::FoundDirectory* found, std::int32_t depth,
                    std::shared_ptr<FileNode>& node, SharedListing& listing);
    void run(std::size_t self, FolderJob& job);
    void run(std::size_t self, BatchJob& job);
    void listFolder(std::size_t self, const std::shared_ptr<FolderInProgress>& folder, const SharedListing& listing);
    void measureBatch(std::size_t self, const std::shared_ptr<FolderInProgress>& folder, const SharedListing& listing,
                      const BatchNames& names);
    void handOver(std::size_t self, const std::shared_ptr<FolderInProgress>& folder, const SharedListing& listing,
                  BatchNames& names);
    void addChild(FolderInProgress& parent, std::shared_ptr<FileNode> child,
                  std::unique_ptr<HardLinksBelow> childLinks = nullptr);
    // Under disk-usage rules: counts a finished child into its folder, under the folder's lock.
    void countInto(FolderInProgress& folder, const NodeFacts& child, std::unique_ptr<HardLinksBelow> childLinks);
    // One line for a folder's error; path names the folder when the error does not.
    void reportDirectoryError(const std::exception& error, std::string_view path) const;
    void release(std::shared_ptr<FolderInProgress> folder);
    // Puts a finished folder's children in order, and into the compact tree if there is one.
    void finish(FileNode& folder);
    void count(std::uint64_t items, std::uint64_t bytes);

    Tarvo& scanner_;
    const std::size_t threadCount_;
    CancellationToken* const token_;
    ScanProgress* const progress_;
    CompactTree* const compactInto_;
    WorkQueues queues_;
    bool totalOnly_ = false;
    std::shared_ptr<FileNode> root_;  // set by the thread that finishes the root
};
