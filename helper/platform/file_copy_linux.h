#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_tree_linux.h"

namespace brisel::helper::platform {

// Copies the item `fromName` of `fromFolder` to the new name `toName` in
// `toFolder`: regular files with their holes, folders with everything in
// them, symbolic links as links, FIFOs and sockets made anew; owner, mode,
// times and extended attributes as `rules` allow. Every item created is fixed
// up through its own descriptor, or by a name that does not follow links.
// `toFolder` must be a folder nobody else can write: the copy works by name
// in it. A folder whose identity is in `forbidden` (the destination and the
// folders above it) is never copied: a tree can't be copied into itself.
// `copied` receives every source item that was copied. On failure, what was
// made so far is left for the caller to remove.
Failure copyTree(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                 const CopyRules& rules, const std::vector<ItemIdentity>& forbidden, std::set<ItemIdentity>& copied);

}  // namespace brisel::helper::platform
