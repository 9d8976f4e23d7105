#pragma once

#include <string>

namespace brisel::helper::platform {

// Whether the open executable `file` is anchored: a regular file owned by root
// and writable by nobody else, linked at `path`, and every folder above it
// owned by root and writable by nobody else (a world-writable folder with the
// sticky bit, such as /tmp, counts, since nobody else can rename or remove a
// root-owned entry in it). Only an administrator can have placed or changed
// such a file. The folders are opened one by one without following links, and
// the file found at `path` must be the very file that is open.
bool isRootAnchored(int file, const std::string& path);

}  // namespace brisel::helper::platform
