/*
 * Checks how a number at the end of a name is read and how the pattern cuts it off. The two can
 * disagree: the pattern may match digits that give no number.
 */
#include "trailing_number.h"

#include <gtest/gtest.h>

#include "decimal_digit.h"
#include "trailing_number_pattern.h"

namespace brisel::helper {
namespace {

TEST(TrailingNumberTest, ReadsTheNumberAfterTheLastSpace) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> number;
        const char* withoutMatch;
    };
    // One space goes with the number, so "report  12" leaves "report " with a space at its end.
    // "12" has no space before it and stays whole. "x 9223372036854775808" is one above the
    // largest 64-bit value: no number, yet the digits are still cut off.
    const Case cases[] = {
        {"report 2", 2, "report"},
        {"report 007", 7, "report"},
        {"report 0", 0, "report"},
        {"report  12", 12, "report "},
        {"a 1 2", 2, "a 1"},
        {" 0", 0, ""},
        {"report", std::nullopt, "report"},
        {"report2", std::nullopt, "report2"},
        {"report (2)", std::nullopt, "report (2)"},
        {"report 2 ", std::nullopt, "report 2 "},
        {"12", std::nullopt, "12"},
        {"x 9223372036854775807", INT64_MAX, "x"},
        // Too large: the pattern matches but the value doesn't fit.
        {"x 9223372036854775808", std::nullopt, "x"},
        {"report 99999999999999999999", std::nullopt, "report"},
        // Arabic-Indic and fullwidth digits match "\d" but are not ASCII.
        {"report \xD9\xA1\xD9\xA2", std::nullopt, "report"},
        {"report 1\xD9\xA2", std::nullopt, "report"},
        {"report \xEF\xBC\x92", std::nullopt, "report"},
        // Broken UTF-8 is never a digit; an overlong "0" is not one either.
        {"\xFF 2", 2, "\xFF"},
        {"report \xC0\xB0", std::nullopt, "report \xC0\xB0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trailingNumber(c.name), c.number) << c.name;
        EXPECT_EQ(TrailingNumberPattern().removingMatches(c.name), c.withoutMatch) << c.name;
    }
}

TEST(TrailingNumberTest, KnowsUnicodeDecimalDigits) {
    // Includes the ends of ranges: U+0660 and U+0669 are the Arabic-Indic zero and nine, and
    // U+1FBF9 is the last digit of its block.
    for (char32_t digit : {U'0', U'9', U'\u0660', U'\u0669', U'\u06F5', U'\uFF10', U'\U0001D7CE', U'\U0001FBF9'}) {
        EXPECT_TRUE(isUnicodeDecimalDigit(digit)) << static_cast<std::uint32_t>(digit);
    }
    // Near misses: "/" and ":" sit on either side of the ASCII digits, and U+FF1A and U+1FBFA
    // directly follow a nine. Superscript two and the Roman numeral one are numeric but not
    // decimal digits.
    for (char32_t other : {U'/', U':', U'a', U'\u00B2', U'\u2160', U'\uFF1A', U'\U0001FBFA', U'\uFFFD'}) {
        EXPECT_FALSE(isUnicodeDecimalDigit(other)) << static_cast<std::uint32_t>(other);
    }
}

}  // namespace
}  // namespace brisel::helper
