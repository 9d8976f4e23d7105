/*
 * Imports small ncdu exports, written as JSON to a temporary file, and checks the size tree they
 * leave behind or the error they give. The tests share one fixture, whose read helper writes the
 * file and imports it into the fixture's tree, so a test that reads more than once puts a fresh
 * tree there first. A successful import returns the top folder's id, through which the test walks
 * the tree; a refused one returns kNoNode and a one-line reason.
 */
#include "ncdu_import.h"

#include <gtest/gtest.h>

#include <fstream>

#include "folder_listing.h"
#include "tarvo.h"
#include "support/temp_tree.h"

namespace {

// Protecting and then restoring must give back the same bytes, for broken UTF-8 as well as for
// valid characters at the very top of the Unicode range, such as U+10FF80 and U+10FFFF.
TEST(RawBytes, ComeBackByteForByte) {
    const std::string cases[] = {
        "plain",
        "bad\xff"
        "name",
        "\xc3",
        "\xed\xa0\x80",
        "\xf4\x8f\xbe\x80" /* U+10FF80 */,
        "\xf4\x8f\xbf\xbf",
        "\xe6\x97\xa5",
        std::string("\x80\x81\xfe\xff"),
    };
    for (const std::string& text : cases) {
        const std::string protectedText = protectRawBytes(text);
        EXPECT_EQ(restoreRawBytes(protectedText), text);
    }
    EXPECT_EQ(protectRawBytes("\xe6\x97\xa5"), "\xe6\x97\xa5");  // valid text is left alone
}

class NcduImportTest : public ::testing::Test {
protected:
    NcduImport read(const std::string& json, NcduImportSettings settings = {}) {
        const std::string file = tree_.file("export.json", 0);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the import opens the file. Opening it also empties what an earlier read wrote.
        std::ofstream(file) << json;
        return importNcduExport(file, settings, sizes_);
    }
    TempTree tree_;
    SizeTree sizes_;
};

TEST_F(NcduImportTest, ReadsFoldersSizesAndRawNames) {
    // The header's unknown nested value has to be skipped. The name of b mixes a JSON escape with
    // a raw 0xff byte, which is not valid UTF-8 and must still reach the tree unchanged.
    const std::string json =
        "[1,2,{\"progname\":\"ncdu\",\"x\":[1,{\"y\":2}]},\n"
        "[{\"name\":\"/top\",\"asize\":4096,\"dsize\":4096},\n"
        " {\"name\":\"a\",\"asize\":100,\"dsize\":4096,\"ino\":7},\n"
        " [{\"name\":\"d\",\"asize\":4096,\"dsize\":4096},\n"
        "  {\"name\":\"b\\u0001\xff\",\"asize\":30,\"dsize\":4096,\"read_error\":true}],\n"
        " {\"name\":\"e\",\"excluded\":\"otherfs\"}]]\n";
    const NcduImport plain = read(json);
    ASSERT_NE(plain.top, kNoNode) << plain.errorText;
    EXPECT_EQ(sizes_.name(plain.top), "/top");
    // 100 for a and 30 for b: by default the 4096 bytes of the folders themselves are left out.
    EXPECT_EQ(sizes_.node(plain.top).apparent, 130u);
    // a, d, b and e; the top folder does not count itself, and the excluded e is still an item.
    EXPECT_EQ(sizes_.node(plain.top).items, 4u);
    FolderListing listing;
    // Sorted by name the rows are a, d, e, which is why row 1 is d and row 2 is e below.
    listing.show(sizes_, plain.top, {SortKey::name, false});
    ASSERT_EQ(listing.rows().size(), 3u);
    const NodeId d = listing.rows()[1];
    EXPECT_EQ(sizes_.node(d).apparent, 30u);
    EXPECT_EQ(sizes_.path(sizes_.node(d).firstChild), "/top/d/b\x01\xff");
    // The flags ncdu writes: an unreadable folder, and the error it means above it.
    EXPECT_EQ(sizes_.node(sizes_.node(d).firstChild).flags & TARVO_NODE_UNREADABLE_FOLDER,
              TARVO_NODE_UNREADABLE_FOLDER);
    EXPECT_NE(sizes_.node(d).flags & TARVO_NODE_ERROR_BELOW, 0u);
    EXPECT_NE(sizes_.node(listing.rows()[2]).flags & TARVO_NODE_OTHER_FILE_SYSTEM, 0u);
    EXPECT_EQ(sizes_.unreadableCount(), 1u);

    SizeTree other;
    sizes_ = SizeTree();
    const NcduImport allocated = read(json, {true, true});
    ASSERT_NE(allocated.top, kNoNode) << allocated.errorText;
    // With both settings on, the folders' own 4096 bytes count too: /top, a, d and b make four,
    // while e has no size.
    EXPECT_EQ(sizes_.node(allocated.top).disk, 4u * 4096);
}

// As ncdu counts them: an inode once in each folder's total, however many of its links lie below.
TEST_F(NcduImportTest, CountsEachHardLinkedInodeOncePerFolder) {
    // Only /top and "other" give a device; the items between take device 9 from the folder above.
    // Either an nlink above 1 or hlnkc marks an item as a hard link, and "plain" has neither.
    const std::string json =
        "[1,2,{},[{\"name\":\"/top\",\"dev\":9},\n"
        " {\"name\":\"a\",\"asize\":100,\"ino\":7,\"nlink\":3},\n"
        " [{\"name\":\"d\"},{\"name\":\"b\",\"asize\":100,\"ino\":7,\"hlnkc\":true},\n"
        "  {\"name\":\"c\",\"asize\":100,\"ino\":7,\"nlink\":3},\n"
        "  {\"name\":\"other\",\"asize\":100,\"ino\":7,\"dev\":10,\"nlink\":2}],\n"
        " {\"name\":\"plain\",\"asize\":5,\"ino\":7}]]\n";
    const NcduImport imported = read(json);
    ASSERT_NE(imported.top, kNoNode) << imported.errorText;
    FolderListing listing;
    listing.show(sizes_, imported.top, {SortKey::name, false});
    ASSERT_EQ(listing.rows().size(), 3u);
    const NodeId d = listing.rows()[1];
    // d: b and c are one inode; "other" is inode 7 of another device.
    EXPECT_EQ(sizes_.node(d).apparent, 200u);
    // top: a, b and c once, other once, and plain, which is no hard link.
    EXPECT_EQ(sizes_.node(imported.top).apparent, 205u);
    // Sharing an inode saves bytes, not items: a, d, b, c, other and plain are counted one by one.
    EXPECT_EQ(sizes_.node(imported.top).items, 6u);
    EXPECT_NE(sizes_.node(listing.rows()[0]).flags & TARVO_NODE_HARD_LINK, 0u);
    EXPECT_EQ(sizes_.node(listing.rows()[2]).flags & TARVO_NODE_HARD_LINK, 0u);
}

TEST_F(NcduImportTest, RefusesWhatIsNotAnExport) {
    const std::string x = "[1,2,{},[{\"name\":\"/x\"},";  // a top folder, then the item
    // Each pair is a whole export and a part of the error it must give. In the overflow cases the
    // large size is 2^64 - 1, so adding 2 would wrap to 1. The error names the innermost folder
    // whose sum fails, /x/d rather than /x, and the dsize case shows that disk totals are checked
    // as well, even with default settings.
    const std::pair<std::string, std::string> cases[] = {
        {"", "parse error"},
        {"{}", "not an ncdu export"},
        {"[2,0,{},[{\"name\":\"/x\"}]]", "export format version 2, not 1"},
        {"[1,2,{},{\"name\":\"/x\"}]", "an item where none belongs"},
        {"[1,2,{},[{\"name\":\"/x\"},{\"name\":\"a/b\"}]]", "an item named \"/x/a/b\""},
        {"[1,2,{},[{\"name\":\"/x\"},{\"name\":\"..\"}]]", "an item named \"/x/..\""},
        {"[1,2,{},[{\"name\":\"/x\"},{\"asize\":1}]]", "an item without a name"},
        {"[1,2,{},[{\"name\":\"/x\"},{\"name\":\"a\",\"asize\":-1}]]",
         "\"asize\" is not a whole number of bytes in \"/x/a\""},
        // Sizes of the wrong type are refused, not read as 0, and name their item.
        {x + "{\"asize\":\"5\",\"name\":\"s\"}]]", "\"asize\" is not a whole number of bytes in \"/x/s\""},
        {x + "{\"name\":\"t\",\"dsize\":true}]]", "\"dsize\" is not a whole number of bytes in \"/x/t\""},
        {x + "{\"name\":\"o\",\"asize\":{\"a\":1}}]]", "\"asize\" is not a whole number of bytes in \"/x/o\""},
        {x + "{\"name\":\"l\",\"asize\":[1]}]]", "\"asize\" is not a whole number of bytes in \"/x/l\""},
        {x + "{\"name\":\"f\",\"asize\":1.5}]]", "\"asize\" is not a whole number of bytes in \"/x/f\""},
        {x + "{\"name\":\"n\",\"asize\":null}]]", "\"asize\" is not a whole number of bytes in \"/x/n\""},
        {x + "{\"name\":\"h\",\"asize\":99999999999999999999999}]]",
         "\"asize\" is not a whole number of bytes in \"/x/h\""},
        // Totals past 2^64 would wrap into a small, believable number.
        {x + "[{\"name\":\"d\"},{\"name\":\"a\",\"asize\":18446744073709551615},"
             "{\"name\":\"b\",\"asize\":2}]]]",
         "the sizes in \"/x/d\" add up to more than 2^64 bytes"},
        {x + "{\"name\":\"a\",\"dsize\":18446744073709551615},{\"name\":\"b\",\"dsize\":1}]]",
         "the sizes in \"/x\" add up to more than 2^64 bytes"},
        {"[1,2,{},[{\"name\":\"/x\"},[]]]", "a folder without its info block"},
        {"[1,2,{},[{\"name\":\"/x\"}]", "parse error"},
    };
    for (const auto& [json, why] : cases) {
        // A refused export may have been read partly before its error, as in the last case, so the
        // next one starts from an empty tree.
        sizes_ = SizeTree();
        const NcduImport outcome = read(json);
        EXPECT_EQ(outcome.top, kNoNode) << json;
        EXPECT_NE(outcome.errorText.find(why), std::string::npos) << json << " -> " << outcome.errorText;
        // The reason must fit on one line.
        EXPECT_EQ(outcome.errorText.find('\n'), std::string::npos) << outcome.errorText;
    }
    // This path is never written, so the system's own error text has to come through.
    const NcduImport missing = importNcduExport(tree_.path("missing.json"), {}, sizes_);
    EXPECT_NE(missing.errorText.find("No such file or directory"), std::string::npos) << missing.errorText;
}

}  // namespace
