#pragma once

// Steps shared by the copy and the removal of a tree across file systems.
// Both walk depth-first holding one open folder per tree at a time, however
// deep the tree: they go down by name and back up by "..", and check on the
// way up that ".." is the folder they came from.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// An item as the file system names it: device and inode.
struct ItemIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const ItemIdentity&) const = default;
};

inline ItemIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// The errno value of a failed step: the first one that happened.
struct Failure {
    int errorNumber = 0;
    explicit operator bool() const { return errorNumber != 0; }
};

// errno of the step that just failed (EIO should it be unset).
Failure lastError();

// Opens the folder `name` of `parent` for reading, never following a link,
// and checks it is the item `expected` was taken of.
UniqueFd openChildFolder(int parent, const std::string& name, const struct stat& expected, Failure& failure);

// Opens ".." of `folder` and checks it is `expected`: a folder moved away
// meanwhile must not lead the walk elsewhere.
UniqueFd openParentFolder(int folder, const ItemIdentity& expected, Failure& failure);

// The names in an open folder, but "." and "..".
Failure listNames(int folder, std::vector<std::string>& names);

}  // namespace brisel::helper::platform
