#pragma once

// The helper's door to the file system for the trash work; everything above it
// is portable.

#include <optional>
#include <string>

#include "file_error.h"
#include "platform/open_folder.h"

namespace brisel::helper::platform {

// The Trash folder of the user the process runs as: $XDG_DATA_HOME/Trash/files,
// or ~/.local/share/Trash/files (home from $HOME, else the user database).
std::string currentUserTrashDirectory();

// Moves the item `fromName` of `fromFolder` to `toName` in `toFolder` with
// renameat2(RENAME_NOREPLACE): something already there is the move's error and
// is never replaced, and the item itself is never followed (a symbolic link is
// moved as a link). When the two lie on different file systems, copies the
// item (regular files, folders, symbolic links and special files, keeping
// owner, mode, times and extended attributes) and then removes the source, all
// relative to the two folders. On any failure of the copy, the partial copy is
// removed and the source is left whole. If removing the source fails before
// anything of it was removed, the copy is removed again; after, the complete
// copy stays and the error says where.
std::optional<FileError> moveItem(const OpenFolder& fromFolder, const std::string& fromName,
                                  const OpenFolder& toFolder, const std::string& toName);

}  // namespace brisel::helper::platform
