#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::helper::platform {

// The bytes of the section called `name` in the 64-bit ELF file open at `fd`,
// or none when the file is no such ELF file, has no such section, or the
// section is larger than `maximumSize`. Every offset is checked against the
// file's size, so a damaged file can't lead the reader astray.
std::optional<std::string> readElfSection(int fd, std::string_view name, std::size_t maximumSize);

}  // namespace brisel::helper::platform
