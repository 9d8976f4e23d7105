#pragma once

// Deleting an item for good where the scan found it, and nowhere else: a folder on the way
// that was swapped since the scan (for a link, or for another folder) must not send the
// deletion elsewhere.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "size_tree.h"

// The way to an item as the scan went: from the scanned folder, named by the path the user
// gave, down by name, each folder known by the device and inode the scan saw.
struct ScannedPath {
    struct Step {
        std::string name;
        bool isFolder = false;
        std::optional<FolderIdentity> identity;  // a folder's, as scanned
    };
    // The scanned folder (its name is its path), the folders below it on the way, the item.
    std::vector<Step> steps;

    // The path through the first `count` steps, as SizeTree::path writes it.
    std::string pathThrough(std::size_t count) const;
    std::string itemPath() const { return pathThrough(steps.size()); }
};

// The way to `id` from the tree's top item.
ScannedPath scannedPathOf(const SizeTree& tree, NodeId id);

struct ScannedDeletion {
    enum class Status { deleted, changed, failed };
    Status status = Status::failed;
    // changed: the folder on the way (or the item) that is not what the scan saw; failed: the
    // item, or the folder on the way that could not be opened.
    std::string where;
    int errorNumber = 0;      // failed
    bool removedAny = false;  // failed: part of the item is gone
};

// Deletes the item and everything in it for good, as the user. The scanned folder is opened
// by its path; below it, each folder on the way is opened through the one above without
// following a link and must be the folder scanned, and so must the item if it was a folder
// (an item that was not must not have become one); else nothing is removed. The removal
// holds a few descriptors at any depth, follows no link and stays on the item's mount.
ScannedDeletion deleteScannedItem(const ScannedPath& item);
