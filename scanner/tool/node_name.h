#pragma once

#include <string_view>

// A child's name: its path with the parent's path and the separator after it taken off.
// Node paths are the parent's path joined with the entry's name, so this is exact; a path
// that does not start with parentPath is answered whole.
std::string_view childName(std::string_view path, std::string_view parentPath);
