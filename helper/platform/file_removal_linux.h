#pragma once

#include <set>
#include <string>

#include "platform/file_tree_linux.h"

namespace brisel::helper::platform {

// Removes the item `name` of `parent` and everything in it, never following a
// link. With `onlyThese`, an entry that is not one of them (put there since
// they were listed) is left where it is, and so is every folder that holds
// one (ENOTEMPTY). `removedAny` tells whether the removal got as far as
// removing something.
Failure removeTree(int parent, const std::string& name, const std::set<ItemIdentity>* onlyThese, bool& removedAny);

}  // namespace brisel::helper::platform
