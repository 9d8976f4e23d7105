/*
 * Checks how file names become text that is fit for a terminal, and how such text is cut or
 * wrapped to a number of cells. Widths are counted in cells, not bytes, so the tests compare the
 * text and its width separately. The cutting and wrapping tests start from text that has already
 * been converted.
 */
#include "display_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

class DisplayTextTest : public ::testing::Test {
protected:
    // setlocale returns null where C.UTF-8 is not installed; the fatal assertion then keeps the
    // test body from running under some other locale.
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};

TEST_F(DisplayTextTest, EscapesWhatWouldSteerTheTerminal) {
    struct Case {
        std::string name;
        bool utf8;
        std::string shown;
        int width;
    };
    // An escaped byte takes four cells, so "bad", one bad byte and "name" make 3 + 4 + 4 = 11.
    const Case cases[] = {
        {"plain.txt", true, "plain.txt", 9},
        {"bad\xff"
         "name",
         true, "bad\\xffname", 11},
        {"\xc3", true, "\\xc3", 4},                     // cut short
        {"\xc0\xaf", true, "\\xc0\\xaf", 8},            // overlong "/"
        {"\xed\xa0\x80", true, "\\xed\\xa0\\x80", 12},  // a surrogate
        {"a\nb\tc", true, "a\\x0ab\\x09c", 11},
        {"\x1b[31m", true, "\\x1b[31m", 8},
        {"\xc2\x85", true, "\\xc2\\x85", 8},                // C1 next line
        {"x\xe2\x80\xaey", true, "x\\xe2\\x80\\xaey", 14},  // right-to-left override
        {"back\\slash", true, "back\\\\slash", 11},
        {"\xe6\x97\xa5\xe6\x9c\xac", true, "\xe6\x97\xa5\xe6\x9c\xac", 4},  // two wide characters
        {"e\xcc\x81", true, "e\xcc\x81", 1},                                // a combining accent takes no cell
        {"caf\xc3\xa9", false, "caf\\xc3\\xa9", 11},                        // not a UTF-8 terminal
    };
    for (const Case& c : cases) {
        const DisplayText text = displayText(c.name, c.utf8);
        EXPECT_EQ(text.text, c.shown) << c.name;
        EXPECT_EQ(text.width, c.width) << c.name;
    }
}

TEST_F(DisplayTextTest, CutsOnWholeCharactersWithinTheWidth) {
    const DisplayText wide = displayText("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5", true);
    ASSERT_EQ(wide.width, 8);
    EXPECT_EQ(fitToWidth(wide, 8).text, wide.text);
    // The dots take 3 of the 6 cells. One wide character fills 2 of the other 3 and a second would
    // need 4, so the result is 5 wide.
    const DisplayText cut = fitToWidth(wide, 6);  // one wide character and "..."
    EXPECT_EQ(cut.text, "\xe6\x97\xa5...");
    EXPECT_EQ(cut.width, 5);
    EXPECT_EQ(fitToWidthFromEnd(plainText("/a/long/path"), 8).text, ".../path");
    // Two cells cannot hold the dots, so the text is cut without them.
    EXPECT_EQ(fitToWidth(plainText("abcdef"), 2).text, "ab");
    EXPECT_EQ(fitToWidth(plainText("abcdef"), 0).text, "");
}

TEST_F(DisplayTextTest, WrapsAfterSpacesAndCutsLongWords) {
    const auto lines = wrapToWidth(plainText("Move \"averyveryverylongname\" to the Trash?"), 12);
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        EXPECT_LE(line.width, 12);
        texts.push_back(line.text);
    }
    // A space stays at the end of its line and counts: the third line is 12 cells with its last
    // space.
    EXPECT_EQ(texts, (std::vector<std::string>{"Move \"averyv", "eryverylongn", "ame\" to the ", "Trash?"}));
}

}  // namespace
