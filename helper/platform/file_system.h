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
