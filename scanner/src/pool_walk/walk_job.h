#pragma once

// What the threads of a pool walk hand each other: folders to open and list, and batches of
// a large folder's names to measure.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "batch_names.h"
#include "disk_usage.h"
#include "file_node.h"
#include "platform/directory_listing.h"

// A folder whose node is being filled, from any thread. It is finished (its children sorted,
// its node handed to its parent) by whichever thread ends its last unfinished piece; no
// thread ever waits for it.
struct FolderInProgress {
    FolderInProgress(std::shared_ptr<FileNode> node, std::shared_ptr<FolderInProgress> parent, std::int32_t depth)
        : node(std::move(node)), parent(std::move(parent)), depth(depth) {}

    const std::shared_ptr<FileNode> node;
    std::shared_ptr<FolderInProgress> parent;  // null for the walk's root
    const std::int32_t depth;
    // Its own listing, its batches handed to other threads, and its sub-folders not finished.
    std::atomic<std::uint32_t> unfinished{1};
    std::mutex mutex;  // over the node's children and size while pieces add to them
    // Under disk-usage rules: the hard links met below, under mutex.
    std::unique_ptr<HardLinksBelow> links;
};

// A folder open for listing, with its full path. Shared by its listing and the jobs that
// still need its descriptor or path: its batches and its sub-folders not yet opened; it closes
// when the last of them lets go. Only open folders hold a full path (a sub-folder's job and a
// node hold their names), so what a walk holds does not grow with the depth of the tree.
struct OpenedFolder {
    std::unique_ptr<platform::DirectoryListing> listing;
    std::string path;

    int fd() const { return listing->fd(); }
};
using SharedListing = std::shared_ptr<OpenedFolder>;

// A sub-directory as its parent's listing found it: to be checked, opened and listed.
struct FolderJob {
    std::shared_ptr<FolderInProgress> parent;
    SharedListing parentListing;
    std::string childName;  // its data() is NUL-terminated
    struct stat status;

    std::string_view name() const { return childName; }
};

// Names of one folder for any thread to measure and record.
struct BatchJob {
    std::shared_ptr<FolderInProgress> folder;
    SharedListing listing;
    BatchNames names;
};

using WalkJob = std::variant<FolderJob, BatchJob>;
