#include "trailing_number_pattern.h"

#include "decimal_digit.h"

namespace brisel::helper {
namespace {

// Reads the code point that ends just before `end`, walking back over UTF-8
// continuation bytes. Returns its first byte offset and the code point, or
// U+FFFD for bytes that do not form one valid sequence.
std::pair<size_t, char32_t> codePointBefore(std::string_view text, size_t end) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        length = 1, value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u;
    }
    if (length != end - start) return {end - 1, U'\uFFFD'};
    for (size_t i = start + 1; i < end; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return {end - 1, U'\uFFFD'};
    }
    return {start, value};
}

}  // namespace

std::optional<TrailingNumberPattern::Match> TrailingNumberPattern::firstMatch(std::string_view name) const {
    // Group 1 is the longest run of digits at the end; a match needs at least
    // one digit and a space right before the run.
    size_t digitsStart = name.size();
    while (digitsStart > 0) {
        const auto [start, codePoint] = codePointBefore(name, digitsStart);
        if (!isUnicodeDecimalDigit(codePoint)) break;
        digitsStart = start;
    }
    if (digitsStart == name.size() || digitsStart == 0 || name[digitsStart - 1] != ' ') return std::nullopt;
    return Match{digitsStart - 1, digitsStart};
}

std::string TrailingNumberPattern::removingMatches(std::string_view name) const {
    const auto match = firstMatch(name);
    return std::string(match ? name.substr(0, match->start) : name);
}

}  // namespace brisel::helper
