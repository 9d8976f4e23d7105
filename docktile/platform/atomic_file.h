#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces a file's contents in one step: they are written to a new file in the same folder,
// flushed, given the mode, and renamed over the old file. A reader sees the old contents or the
// new ones, never a part. On failure the old file is left as it was and error says why.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, mode_t mode, std::string& error);

}  // namespace platform
