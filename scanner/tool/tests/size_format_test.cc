/*
 * Runs formatSize over a table of byte counts in three styles, with values on both sides of the
 * points where the unit changes.
 */
#include "size_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct SizeCase {
    std::uint64_t bytes;
    SizeStyle style;
    const char* expected;
};

// The largest input shows up arithmetic that wraps, such as adding half a step before dividing.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(SizeFormat, ShowsEachStyleWithOneDecimalAndRoundsUpIntoTheNextUnit) {
    // The choice of unit has to allow for rounding: 999949 / 1000 rounds to 999.9 and stays kB,
    // while 999950 would round to 1000.0 and so becomes 1.0 MB. Plain bytes get no decimal.
    const SizeCase cases[] = {
        {0, SizeStyle::iec, "0 B"},
        {1023, SizeStyle::iec, "1023 B"},
        {1024, SizeStyle::iec, "1.0 KiB"},
        {1536, SizeStyle::iec, "1.5 KiB"},
        {1048524, SizeStyle::iec, "1023.9 KiB"},
        {1048525, SizeStyle::iec, "1.0 MiB"},  // 1023.95 KiB would round to "1024.0 KiB"
        {5ull << 30, SizeStyle::iec, "5.0 GiB"},
        {kMax, SizeStyle::iec, "16.0 EiB"},
        {0, SizeStyle::si, "0 B"},
        {999, SizeStyle::si, "999 B"},
        {1000, SizeStyle::si, "1.0 kB"},
        {1536, SizeStyle::si, "1.5 kB"},
        {999949, SizeStyle::si, "999.9 kB"},
        {999950, SizeStyle::si, "1.0 MB"},
        {1'000'000'000'000, SizeStyle::si, "1.0 TB"},
        {kMax, SizeStyle::si, "18.4 EB"},
        {0, SizeStyle::bytes, "0"},
        {1536, SizeStyle::bytes, "1536"},
        {kMax, SizeStyle::bytes, "18446744073709551615"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(formatSize(c.bytes, c.style), c.expected) << c.bytes << " in style " << static_cast<int>(c.style);
    }
}

}  // namespace
