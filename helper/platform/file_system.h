#pragma once

// The helper's only door to the file system; everything above it is portable.

#include <optional>
#include <string>

#include "content_type.h"

namespace brisel::helper::platform {

// The process's current directory, or "/" when it can't be read.
std::string currentDirectory();

// Whether something exists at `path`, following symbolic links. Any failure
// (missing item, dangling link, over-long path, no access) reads as false.
bool pathExists(const std::string& path);

// The kind of the item at `path` itself (a final symbolic link is not
// followed), or none when it can't be read.
std::optional<ItemKind> itemKind(const std::string& path);

}  // namespace brisel::helper::platform

#include "file_error.h"

namespace brisel::helper::platform {

// The Trash folder of the user the process runs as: $XDG_DATA_HOME/Trash/files,
// or ~/.local/share/Trash/files (home from $HOME, else the user database).
std::string currentUserTrashDirectory();

// Moves `source` to `destination` with renameat2(RENAME_NOREPLACE): something
// already at `destination` is the move's error and is never replaced. When the
// two lie on different file systems, copies the item (regular files, folders,
// symbolic links and special files, keeping owner, mode, times and extended
// attributes) and then removes the source. On any failure of the copy, the
// partial copy is removed and the source is left whole. If removing the source
// fails before anything of it was removed, the copy is removed again; after,
// the complete copy stays and the error says where.
std::optional<FileError> moveItem(const std::string& source, const std::string& destination);

}  // namespace brisel::helper::platform
