#pragma once

// Reading of /proc/self/mountinfo, kept free of I/O so it can be tested on fed text.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountInfoRow {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;  // octal escapes decoded
    std::string fsTypeName;
};

// Parses the whole table; malformed lines are left out.
std::vector<MountInfoRow> parseMountInfo(std::string_view text);

// Decodes the kernel's octal escapes ("\040" for a space, "\134" for a backslash, ...).
std::string decodeMountInfoEscapes(std::string_view field);

// The row of the mount that holds canonicalPath (an absolute path without symbolic links):
// the longest mount point that is a whole-component prefix, the later row winning a tie since
// it is mounted over the earlier one. Null when no row holds it.
const MountInfoRow* mountHolding(const std::vector<MountInfoRow>& rows, std::string_view canonicalPath);

// Whether a file-system type name is a network file system, so its mount is not local.
bool isNetworkFileSystem(std::string_view fsTypeName);

}  // namespace platform
