#include "trailing_number.h"

#include <charconv>

#include "trailing_number_pattern.h"

namespace brisel::helper {

std::optional<std::int64_t> trailingNumber(std::string_view name) {
    const auto match = TrailingNumberPattern().firstMatch(name);
    if (!match) return std::nullopt;
    const std::string_view digits = name.substr(match->digitsStart);
    // from_chars accepts ASCII digits only and reports a value out of range,
    // which is exactly the conversion rule.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace brisel::helper
