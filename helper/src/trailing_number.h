#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brisel::helper {

// The number at the end of `name` after one space (" 12" gives 12), or none
// when the name has no such ending, when its digits are not all ASCII, or when
// the value does not fit a signed 64-bit integer.
std::optional<std::int64_t> trailingNumber(std::string_view name);

}  // namespace brisel::helper
