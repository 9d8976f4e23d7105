#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace brisel::helper::platform {

// `count` bytes from the kernel's random source, or none if it fails.
std::optional<std::string> randomBytes(std::size_t count);

}  // namespace brisel::helper::platform
