#pragma once

// The helper's door to the file system for the trash work; everything above it
// is portable.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "file_error.h"
#include "platform/copy_rules.h"
#include "platform/open_folder.h"

namespace brisel::helper::platform {

// The Trash folder of the user the process runs as: $XDG_DATA_HOME/Trash/files,
// or ~/.local/share/Trash/files (home from $HOME, else the user database).
std::string currentUserTrashDirectory();

// Whether `bytes`, and a block for the object that holds them, fit on the
// file system of `folder` in the room an ordinary user may use there (root's
// reserved blocks not counted), with an inode to spare. False with errno
// ENOSPC when they don't, or errno of the failure to ask.
bool fitsInUsersRoom(int folder, std::uint64_t bytes);

// How long a copy across file systems may go without getting anywhere (a
// file system that never answers a read) before it is ended and the move
// fails with ETIMEDOUT, the source whole. Set once, before the first move.
void setCopyStallLimit(std::chrono::milliseconds limit);

// Moves the item `fromName` of `fromFolder` to `toName` in `toFolder` with
// renameat2(RENAME_NOREPLACE): something already there is the move's error and
// is never replaced, and the item itself is never followed (a symbolic link is
// moved as a link). When the two lie on different file systems, copies the
// item (regular files with their holes, folders, symbolic links and special
// files, keeping owner, mode, times and extended attributes as `rules` allow)
// and then removes the source, all relative to the two folders, with a
// bounded number of descriptors and bounded memory however deep and wide the
// tree. An item that is or holds a mount point is not copied (EBUSY).
// Staging folders of copies that a helper which ended half way left in
// `toFolder` are removed first. A folder is never
// copied into itself (EINVAL). On any failure of the copy, the partial copy
// is removed completely and the source is left whole. If removing the source
// fails, the complete copy stays where it went, and the error says so
// (itemIsAtDestination).
std::optional<FileError> moveItem(const OpenFolder& fromFolder, const std::string& fromName, const OpenFolder& toFolder,
                                  const std::string& toName, const CopyRules& rules);

}  // namespace brisel::helper::platform
