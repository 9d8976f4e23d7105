#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/file_tree_linux.h"

namespace brisel::helper::platform {

// Which items a removal may take; an empty one lets it take all.
using RemovalFilter = std::function<bool(const struct stat&)>;

// Removes the item `name` of `parent` and everything in it, never following a
// link and never leaving the mount `parent` lies on: an item that is itself a
// mount point, or holds one, is left whole there (EBUSY). An entry `mayRemove`
// turns down (one put there since the caller looked, say) is left where it
// is, and so is every folder that holds one (ENOTEMPTY). Holds a few
// descriptors and one listing buffer whatever the depth and width of the
// tree. `removedAny` tells whether the removal got as far as removing
// something.
Failure removeTree(int parent, const std::string& name, const RemovalFilter& mayRemove, bool& removedAny);

}  // namespace brisel::helper::platform
