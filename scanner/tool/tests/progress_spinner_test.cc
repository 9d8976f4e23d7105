/*
 * Compares spinnerFrame with exact terminal output; each frame erases the line first and ends in a
 * carriage return, so the next one overwrites it.
 */
#include "progress_spinner.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressSpinner, FramesShowTimeAndOnceSomethingIsFoundItemsAndBytes) {
    struct Case {
        std::size_t frame;
        double seconds;
        std::uint64_t items;
        std::uint64_t bytes;
        SizeStyle style;
        const char* expected;
    };
    // The frame number picks one of four marks by its remainder: 6 % 4 = 2 gives -, and 4 starts
    // again at |.
    const Case cases[] = {
        {0, 0.0, 0, 0, SizeStyle::iec, "\x1b[K| 0.0 s\r"},
        {1, 2.44, 1, 10, SizeStyle::iec, "\x1b[K/ 2.4 s  1 item  10 B\r"},
        {6, 12.0, 51234, 1288490189, SizeStyle::iec, "\x1b[K- 12.0 s  51234 items  1.2 GiB\r"},
        {3, 1.0, 2, 1536, SizeStyle::si, "\x1b[K\\ 1.0 s  2 items  1.5 kB\r"},
        {4, 1.0, 2, 1536, SizeStyle::bytes, "\x1b[K| 1.0 s  2 items  1536\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spinnerFrame(c.frame, c.seconds, c.items, c.bytes, c.style), c.expected) << c.expected;
    }
}

}  // namespace
