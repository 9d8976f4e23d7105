#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::helper {

// The trailing-number pattern " (\d+)$": one space, then one or more Unicode
// decimal digits running to the end of the name; the digits form group 1.
// Because the pattern is anchored at the end, a name holds at most one match.
class TrailingNumberPattern {
public:
    struct Match {
        size_t start;        // byte offset of the space
        size_t digitsStart;  // byte offset of group 1, which runs to the end
    };

    // The first match in the whole name, or none. Text that is not valid UTF-8
    // is never a digit.
    std::optional<Match> firstMatch(std::string_view name) const;
    // The name with every match replaced by the empty template.
    std::string removingMatches(std::string_view name) const;
};

}  // namespace brisel::helper
