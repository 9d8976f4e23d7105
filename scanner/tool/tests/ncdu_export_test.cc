/*
 * Checks ncduJsonString against a table of names: the answer is a quoted JSON string, with bytes
 * from 0x80 up passed through unchanged.
 */
#include "ncdu_export.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(NcduJsonString, EscapesOnlyQuoteBackslashAndControlBytes) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"plain.txt", R"("plain.txt")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"tab\tnew\nline\r", R"("tab\u0009new\u000aline\u000d")"},
        {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},          // UTF-8 as it is
        {"bad\xff\xfe\x80", "\"bad\xff\xfe\x80\""},  // and bytes that are no UTF-8 too
        {"/ and space", R"("/ and space")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(ncduJsonString(c.name), c.expected) << c.name;
}

}  // namespace
