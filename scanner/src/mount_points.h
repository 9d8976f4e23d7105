#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

// The keep-out rule over mount-table rows: every mount point is foreign except "/" and local,
// non-removable volumes of an "apfs" type, which belong to the system disk.
std::unordered_set<std::string> foreignMountPoints(const std::vector<platform::MountedVolume>& volumes);
