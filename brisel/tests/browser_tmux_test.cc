// brisel run for real in tmux: keys in, screen out, on small trees made for each case.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "helper_client_runner.h"
#include "helper_process.h"
#include "support/tool_process.h"
#include "support/temp_tree.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

// The size start() falls back on. Tests that look for a long path or message in one piece ask for
// a wider terminal, since text is cut or wrapped at the edge.
constexpr int kCols = 80;
constexpr int kRows = 16;

// A file that cannot be opened gives an empty string and no exception, so a missing report or info
// file shows up as a failed search in the caller's next check.
std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fixture tree and a folder for the terminal, the Trash and the exports beside it.
class BrowserInTmux : public ::testing::Test {
protected:
    // work_ lies beside the "scan" folder of the tests and not inside it, so exports, reports and
    // the Trash made during a run add nothing to the sizes and item counts being checked.
    void SetUp() override {
        work_ = tree_.path("work");
        fs::create_directories(work_);
        fs::create_directories(dataHome());
    }

    // Built from work_, so it has a value to give once SetUp() has run. start() hands the same
    // path to the program as XDG_DATA_HOME, which is why the tests look for moved items below
    // dataHome() + "/Trash".
    std::string dataHome() const { return work_ + "/data"; }

    // Runs prefix, then brisel, then arguments as one command line. A prefix is a wrapper that
    // must end by running the words after it: strace and setpriv do so themselves, a "sh -c"
    // script does it with exec "$@". For such a script the first word after it becomes $0, so the
    // prefix has to supply that word or brisel itself would be swallowed as $0.
    std::unique_ptr<TmuxSession> start(const std::vector<std::string>& arguments, int cols = kCols, int rows = kRows,
                                       std::vector<std::string> prefix = {}) {
        // Both variables point into the fixture, so that what a test moves to the Trash lands
        // where the test can look at it and not in the home folder of whoever runs it.
        std::map<std::string, std::string> environment{{"HOME", work_}, {"XDG_DATA_HOME", dataHome()}};
        // LeakSanitizer cannot work under strace.
        if (!prefix.empty() && prefix.front() == "strace") environment["ASAN_OPTIONS"] = "detect_leaks=0";
        // Moved from here on: the look at prefix.front() has to come before this line, as prefix
        // no longer holds the words afterwards.
        std::vector<std::string> command = std::move(prefix);
        command.push_back(BRISEL_EXECUTABLE);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<TmuxSession>(work_, cols, rows, command, environment);
    }

    // The standard fixture: sizes that print exactly.
    std::string standardTree() {
        // With 4 KiB for each folder itself: big is 40 + 1 + 4 = 45 KiB, small.txt 10 KiB, sub 2 +
        // 4 = 6 KiB, and scan 45 + 10 + 6 + 4 = 65 KiB. Below scan lie 6 items: big, its two
        // files, small.txt, sub and b. Many expected strings are worked out from these numbers, so
        // a change here means changing them too.
        tree_.file("scan/big/a.bin", 40960);
        tree_.file("scan/big/keep.txt", 1024);
        tree_.file("scan/small.txt", 10240);
        tree_.file("scan/sub/b", 2048);
        return tree_.path("scan");
    }

    // A member of the fixture, so it outlives the sessions, which are locals of the test bodies: a
    // running browser does not lose its tree before its session is gone.
    TempTree tree_;
    std::string work_;
};

TEST_F(BrowserInTmux, ShowsLargestFirstWithSizesSharesAndItemCounts) {
    // Apparent sizes come from the file lengths, so the expected figures do not depend on how many
    // blocks the file system hands out.
    const auto session = start({"--apparent-size", standardTree()});
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    // One copy of the screen serves the checks that follow, so they judge the same frame even if
    // the program draws again in between.
    const std::string screen = session->screen();
    // Folders count their own 4 KiB, as du's apparent sizes do.
    EXPECT_NE(lineWith(screen, "/scan ").find("65.0 KiB in 6 items"), std::string::npos) << screen;
    // Rows count from 0 and the header takes row 0, so the first item of a list is on row 1.
    EXPECT_EQ(rowOf(screen, "/big"), 1) << screen;
    EXPECT_EQ(rowOf(screen, "small.txt"), 2) << screen;
    EXPECT_EQ(rowOf(screen, "/sub"), 3) << screen;
    // The share is of the folder shown: 45 / 65 = 69.2 %, which fills 7 of the bar's 10 cells. For
    // small.txt 10 / 65 = 15.4 % is rounded up to 2 cells, for sub 6 / 65 = 9.2 % to 1. The number
    // before the name is the count of items below a folder; a file leaves that column blank. The
    // whole line is compared, so the column widths are checked as well.
    EXPECT_EQ(lineWith(screen, "/big"), "    45.0 KiB [#######   ]  69.2%       2 /big") << screen;
    EXPECT_EQ(lineWith(screen, "small.txt"), "    10.0 KiB [##        ]  15.4%          small.txt") << screen;
    EXPECT_EQ(lineWith(screen, "/sub"), "     6.0 KiB [#         ]   9.2%       1 /sub") << screen;

    // g: the percentage alone, then the bar alone.
    session->sendKeys({"g"});
    // Waits for something to go away, because "/big" is on the screen before and after the key:
    // waiting for it would return at once, perhaps with the old frame.
    ASSERT_TRUE(session->waitForGone("[#######   ]")) << session->screen();
    EXPECT_EQ(lineWith(session->screen(), "/big"), "    45.0 KiB  69.2%       2 /big");
    session->sendKeys({"g"});
    // The second g takes the percentage away and brings the bar back, so the missing percentage is
    // the sign that the new frame is there.
    ASSERT_TRUE(session->waitForGone("69.2%")) << session->screen();
    EXPECT_EQ(lineWith(session->screen(), "/big"), "    45.0 KiB [#######   ]       2 /big");

    session->sendKeys({"q"});
    EXPECT_EQ(session->waitForExit(), 0);
}

TEST_F(BrowserInTmux, SiUnitsWithSi) {
    const auto session = start({"--si", "--apparent-size", standardTree()});
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    // big holds 40960 + 1024 bytes and counts 4096 for itself: 46080 bytes, which is 46.08
    // thousand and prints as 46.1 kB, against 45.0 KiB in units of 1024.
    EXPECT_NE(lineWith(session->screen(), "/big").find("46.1 kB"), std::string::npos) << session->screen();
}

TEST_F(BrowserInTmux, OpensAFolderAndGoesBackUp) {
    const auto session = start({"--apparent-size", standardTree()});
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    // The cursor starts on the first row, and with the largest first that is big, so Enter needs
    // no movement before it.
    session->sendKeys({"Enter"});
    ASSERT_TRUE(session->waitFor("a.bin")) << session->screen();
    std::string screen = session->screen();
    // The blank after the path makes this match the header of the opened folder; the parent's
    // header has "/scan " instead.
    EXPECT_NE(lineWith(screen, "/scan/big ").find("45.0 KiB in 2 items"), std::string::npos) << screen;
    EXPECT_EQ(rowOf(screen, "a.bin"), 1);
    EXPECT_EQ(rowOf(screen, "keep.txt"), 2);

    session->sendKeys({"Left"});
    ASSERT_TRUE(session->waitFor("small.txt")) << session->screen();
    // Back on the folder it came from: down, then l, opens the next one.
    session->sendKeys({"j", "j", "l"});
    ASSERT_TRUE(session->waitFor("/scan/sub ")) << session->screen();
    // The blank before the name ties the match to the name column, since a bare "b" also occurs in
    // the path "/scan/sub" in the header.
    EXPECT_EQ(rowOf(session->screen(), " b"), 1) << session->screen();

    // The same two moves on other keys: h goes up as Left does, Right opens as Enter and l do.
    // Home puts the cursor on big whatever row it was on.
    session->sendKeys({"h", "Home", "Right"});
    ASSERT_TRUE(session->waitFor("/scan/big ")) << session->screen();
    // BSpace is the third key for going up. End then selects the last row, sub, the smallest of
    // the three.
    session->sendKeys({"BSpace", "End", "Enter"});
    ASSERT_TRUE(session->waitFor("/scan/sub ")) << session->screen();
}

TEST_F(BrowserInTmux, WWritesTheReportOfTheShownFolderIntoTheWorkingFolder) {
    // The script gets work_ as $0 and brisel with its arguments as "$@", so the program starts
    // with work_ as its working folder. The width of 160 leaves room for the message with the full
    // path of the report.
    const auto session = start({standardTree()}, 160, kRows, {"sh", "-c", "cd \"$0\" && exec \"$@\"", work_});
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    session->sendKeys({"Enter"});
    ASSERT_TRUE(session->waitFor("a.bin")) << session->screen();
    session->sendKeys({"w"});
    // The name comes from the folder shown, big, and not from the scanned folder, scan; that is
    // why the test opens big before it presses w.
    const std::string report = work_ + "/report-big.html";
    ASSERT_TRUE(session->waitFor("Report written to " + report)) << session->screen();
    // Read once the message is on the screen, as the file may be absent or half written before
    // that.
    const std::string page = readText(report);
    // The root of the page must be the opened folder with its full path, which shows that the
    // report covers that folder and not the whole scan.
    EXPECT_NE(page.find("\"root\":[\"" + tree_.path("scan/big") + "\","), std::string::npos);
    EXPECT_NE(page.find("[\"a.bin\",40960,"), std::string::npos);
    session->sendKeys({"q"});
    EXPECT_EQ(session->waitForExit(), 0);
}

TEST_F(BrowserInTmux, SortsByNameAndBackBySize) {
    // Names and sizes rise together here: a-small 1 KiB, m-medium 5 KiB, z-large 20 KiB. Rising
    // order by name or by size is therefore rows 1, 2, 3, and falling order by either is 3, 2, 1.
    tree_.file("scan/m-medium", 5120);
    tree_.file("scan/a-small", 1024);
    tree_.file("scan/z-large", 20480);
    const auto session = start({tree_.path("scan")});
    ASSERT_TRUE(session->waitFor("z-large")) << session->screen();
    // Gives the rows of a-small, m-medium and z-large, in that fixed sequence, from one fresh
    // screen. {3, 2, 1} thus reads as z-large on top and a-small at the bottom.
    const auto order = [&] {
        const std::string screen = session->screen();
        return std::vector<int>{rowOf(screen, "a-small"), rowOf(screen, "m-medium"), rowOf(screen, "z-large")};
    };
    EXPECT_EQ(order(), (std::vector<int>{3, 2, 1}));
    session->sendKeys({"n"});
    ASSERT_TRUE(session->waitFor("a-small")) << session->screen();
    // The three names are on the screen before and after a sort, so no text tells when it is done.
    // The rows are polled instead, up to 100 times with 20 ms between, which is at least 2
    // seconds. When the time runs out the loop just ends and the check after it reports the rows
    // found.
    for (int tries = 0; tries < 100 && order() != std::vector<int>{1, 2, 3}; ++tries) usleep(20000);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3})) << session->screen();
    session->sendKeys({"n"});
    for (int tries = 0; tries < 100 && order() != std::vector<int>{3, 2, 1}; ++tries) usleep(20000);
    EXPECT_EQ(order(), (std::vector<int>{3, 2, 1})) << session->screen();
    session->sendKeys({"s", "s"});  // by size, then smallest first
    for (int tries = 0; tries < 100 && order() != std::vector<int>{1, 2, 3}; ++tries) usleep(20000);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3})) << session->screen();
}

TEST_F(BrowserInTmux, ShowsNamesEscapedAndWideNamesInTheirColumns) {
    // The sizes 5, 4, 3, 2 and 1 in this test fix the order of the rows: the wide name, the red
    // one, the bad one, the line break, the backslash. The byte 0xff is not valid in UTF-8, so it
    // can be shown only as an escape.
    tree_.file(
        "scan/bad\xff"
        "name",
        3);
    tree_.file("scan/line\nbreak", 2);
    tree_.file("scan/\x1b[31mred", 4);
    tree_.file("scan/back\\slash", 1);
    // Forty wide characters: eighty cells, more than the row has room for.
    std::string wide;
    // These three bytes are one character in UTF-8 and take two cells on the screen, so bytes,
    // characters and cells all differ: 120, 40 and 80. Code that cuts by bytes could split a
    // character, and code that counts characters would overrun the 60 columns.
    for (int i = 0; i < 40; ++i) wide += "\xe6\x97\xa5";
    tree_.file("scan/" + wide, 5);
    const auto session = start({"--apparent-size", tree_.path("scan")}, 60, 10);
    ASSERT_TRUE(session->waitFor("bad\\xffname")) << session->screen();
    const std::string screen = session->screen();
    EXPECT_NE(screen.find("line\\x0abreak"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\\x1b[31mred"), std::string::npos) << screen;
    // A backslash in a name is doubled, so that a name holding the four characters \x1b cannot be
    // mistaken for one holding the byte itself.
    EXPECT_NE(screen.find("back\\\\slash"), std::string::npos) << screen;
    // The wide name is cut to the row, on a whole character, and nothing spills over.
    const std::string row = lineWith(screen, "\xe6\x97\xa5");
    EXPECT_NE(row.find("..."), std::string::npos) << screen;
    EXPECT_EQ(rowOf(screen, "\xe6\x97\xa5"), 1) << screen;
    // The second item has to be on the line right below the wide name. Had the long name run over
    // the edge, its rest would have taken this line.
    EXPECT_NE(lines(screen)[2].find("\\x1b[31mred"), std::string::npos) << screen;
}

TEST_F(BrowserInTmux, MovesAnItemToTheHomeTrashAndShrinksTheSizesAboveIt) {
    const std::string scan = standardTree();
    // The width of 140 keeps the question's paths and the long message about the space on one line
    // each, where waitFor() can find them in one piece.
    const auto session = start({"--apparent-size", scan}, 140);
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    session->sendKeys({"Enter"});
    ASSERT_TRUE(session->waitFor("a.bin")) << session->screen();
    // With nothing marked, d takes the item under the cursor: a.bin, the largest in big and so on
    // its first row.
    session->sendKeys({"d"});
    ASSERT_TRUE(session->waitFor("Move 1 item (40.0 KiB) to the Trash?")) << session->screen();
    EXPECT_NE(session->screen().find("40.0 KiB  " + scan + "/big/a.bin"), std::string::npos) << session->screen();
    session->sendKeys({"y"});
    ASSERT_TRUE(session->waitForGone("a.bin ")) << session->screen();
    // The space is not free yet, and the browser says so: the Trash holds it.
    ASSERT_TRUE(
        session->waitFor("1 item (40.0 KiB) moved to the Trash; the space comes back when the Trash is emptied."))
        << session->screen();
    // 45 - 40 leaves 5 KiB: keep.txt with 1 KiB and the folder's own 4 KiB.
    EXPECT_NE(lineWith(session->screen(), "/scan/big ").find("5.0 KiB in 1 item"), std::string::npos)
        << session->screen();
    // The Trash itself, measured in the background: the item, its info file, the Trash's own folders.
    ASSERT_TRUE(session->waitFor("Trash: 5")) << session->screen();
    EXPECT_NE(lineWith(session->screen(), "/scan/big ").find("Trash: 5"), std::string::npos) << session->screen();

    EXPECT_FALSE(fs::exists(scan + "/big/a.bin"));
    // The file keeps its name and its full length in the Trash, and its info file has the same
    // name with .trashinfo after it.
    EXPECT_EQ(fs::file_size(dataHome() + "/Trash/files/a.bin"), 40960u);
    const std::string info = readText(dataHome() + "/Trash/info/a.bin.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\n"), std::string::npos) << info;
    // The full former path, which is what a restore needs to put the item back.
    EXPECT_NE(info.find("Path=" + scan + "/big/a.bin\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;

    session->sendKeys({"Left"});
    ASSERT_TRUE(session->waitFor("small.txt")) << session->screen();
    const std::string screen = session->screen();
    // The loss is carried up to the parent without a new scan: 65 - 40 = 25 KiB, and 6 - 1 = 5
    // items.
    EXPECT_NE(lineWith(screen, "/scan ").find("25.0 KiB in 5 items"), std::string::npos) << screen;
    // Now smaller than small.txt: the order follows.
    EXPECT_EQ(rowOf(screen, "small.txt"), 1) << screen;
    // The share is worked out against the new total: 5 / 25 = 20.0 %, two cells of ten.
    EXPECT_EQ(lineWith(screen, "/big"), "     5.0 KiB [##        ]  20.0%       1 /big") << screen;
}

TEST_F(BrowserInTmux, KeepsTheItemWhenTheAnswerIsNoOrEscape) {
    const std::string scan = standardTree();
    const auto session = start({"--apparent-size", scan});
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    // Both rounds use the same session, so the second also shows that a refused question leaves
    // the browser ready for the next one.
    for (const std::string key : {"n", "Escape"}) {
        // Home first, so that j lands on small.txt in both rounds wherever the cursor was left.
        session->sendKeys({"Home", "j", "d"});
        ASSERT_TRUE(session->waitFor("Move 1 item (10.0 KiB) to the Trash?")) << session->screen();
        session->sendKeys({key});
        // The checks below have to wait for this: while the question is open, small.txt would be
        // found on the screen as part of it.
        ASSERT_TRUE(session->waitForGone("to the Trash?")) << key << session->screen();
        EXPECT_TRUE(fs::exists(scan + "/small.txt"));
        EXPECT_NE(session->screen().find("small.txt"), std::string::npos);
        EXPECT_NE(lineWith(session->screen(), "/scan ").find("65.0 KiB in 6 items"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dataHome() + "/Trash/files/small.txt"));
}

TEST_F(BrowserInTmux, MovesSeveralMarkedItemsAfterOneQuestion) {
    const std::string scan = standardTree();
    const auto session = start({"--apparent-size", scan}, 120, 20);
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    // Two marks: 10 KiB for small.txt and 6 KiB for sub with its contents, 16 KiB in all. Since
    // Space steps down after marking, the second one needs no j.
    session->sendKeys({"j", "Space", "Space"});  // small.txt and sub; space moves down
    ASSERT_TRUE(session->waitFor("2 marked (16.0 KiB)")) << session->screen();
    // The first column of a row is kept for the mark; the second one holds the flag that other
    // tests look at.
    EXPECT_EQ(lineWith(session->screen(), "small.txt").substr(0, 1), "*");
    session->sendKeys({"d"});
    // The question lists what is marked, wherever it is.
    ASSERT_TRUE(session->waitFor("Move 2 items (16.0 KiB) to the Trash?")) << session->screen();
    EXPECT_NE(session->screen().find("10.0 KiB  " + scan + "/small.txt"), std::string::npos) << session->screen();
    EXPECT_NE(session->screen().find("6.0 KiB  " + scan + "/sub"), std::string::npos) << session->screen();
    session->sendKeys({"y"});
    ASSERT_TRUE(session->waitForGone("small.txt")) << session->screen();
    const std::string screen = session->screen();
    EXPECT_EQ(screen.find("/sub"), std::string::npos) << screen;
    // 65 - 16 = 49 KiB. Two items were marked but three leave the count, as b goes along with sub:
    // 6 - 3 = 3.
    EXPECT_NE(lineWith(screen, "/scan ").find("49.0 KiB in 3 items"), std::string::npos) << screen;
    EXPECT_NE(screen.find("2 items (16.0 KiB) moved to the Trash"), std::string::npos) << screen;
    EXPECT_TRUE(fs::exists(dataHome() + "/Trash/files/small.txt"));
    // A folder is moved as a whole: b is still below it, and one info file stands for the folder
    // and what it holds.
    EXPECT_TRUE(fs::exists(dataHome() + "/Trash/files/sub/b"));
    EXPECT_TRUE(fs::exists(dataHome() + "/Trash/info/sub.trashinfo"));
    EXPECT_TRUE(fs::exists(scan + "/big/a.bin"));
}

// A folder marked, and an item inside it marked too: d or D asks about the folder alone and acts
// on it once; the item goes with it, and no second action fails for want of it.
TEST_F(BrowserInTmux, AnItemMarkedInsideAMarkedFolderGoesWithItOnce) {
    // One row for each key. The answers differ, as the Trash asks for a single y while deleting
    // wants the word typed out. The 45 KiB is big by itself; counting a.bin again would make it 2
    // items and 85 KiB.
    const struct {
        std::string key;
        std::string question;
        std::vector<std::string> answer;
        std::string done;
    } cases[] = {
        {"d", "Move 1 item (45.0 KiB) to the Trash?", {"y"}, "1 item (45.0 KiB) moved to the Trash;"},
        {"D", "Delete 1 item (45.0 KiB) for good?", {"y", "e", "s", "Enter"}, "1 item deleted (45.0 KiB freed)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Made anew in each round, because the round before has taken big away.
        const std::string scan = standardTree();
        const auto session = start({"--apparent-size", scan}, 120, 20);
        ASSERT_TRUE(session->waitFor("/big")) << session->screen();
        // Space marks big and steps down to the next row, so Home is needed to get back to big
        // before Enter opens it.
        session->sendKeys({"Space", "Home", "Enter"});  // big, then into it
        ASSERT_TRUE(session->waitFor("a.bin")) << session->screen();
        session->sendKeys({"Space"});  // a.bin, inside big
        // The status line counts marks, the question counts items to act on. That is why 2 here
        // turns into 1 in the question.
        ASSERT_TRUE(session->waitFor("2 marked (")) << session->screen();
        session->sendKeys({c.key});
        ASSERT_TRUE(session->waitFor(c.question)) << session->screen();
        session->sendKeys(c.answer);
        ASSERT_TRUE(session->waitFor(c.done)) << session->screen();
        const std::string screen = session->screen();
        EXPECT_EQ(screen.find("not moved"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("not deleted"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("more"), std::string::npos) << screen;
        EXPECT_FALSE(fs::exists(scan + "/big"));
        // One check for both keys: after d the file must lie in the Trash below its folder, after
        // D it must not be there.
        EXPECT_EQ(fs::exists(dataHome() + "/Trash/files/big/a.bin"), c.key == "d");
        // a.bin must not have got a place of its own in the Trash next to big.
        EXPECT_FALSE(fs::exists(dataHome() + "/Trash/files/a.bin"));
        session->sendKeys({"q"});
        EXPECT_EQ(session->waitForExit(), 0) << session->screen();
        // Clears what d has put there. Otherwise big/a.bin would still be in the Trash in the
        // round for D, and the check that it is absent would fail.
        fs::remove_all(dataHome() + "/Trash");
    }
}

TEST_F(BrowserInTmux, AFailedMoveSaysWhyAndChangesNothing) {
    const std::string scan = standardTree();
    // 250 columns, so that the message fits on one line and the last line of the screen holds all
    // of it.
    const auto session = start({"--apparent-size", scan}, 250);
    ASSERT_TRUE(session->waitFor("small.txt")) << session->screen();
    // Gone since the scan: the move fails, and the view stays as it was.
    fs::remove(scan + "/small.txt");
    // The list comes from the scan and not from the disk, so small.txt still has its row and can
    // be chosen although the file is gone.
    session->sendKeys({"j", "d"});
    ASSERT_TRUE(session->waitFor("to the Trash?")) << session->screen();
    session->sendKeys({"y"});
    ASSERT_TRUE(session->waitForGone("to the Trash?")) << session->screen();
    const std::string screen = session->screen();
    const std::string status = lines(screen).back();
    // Whole, from its start: the item's path, then the cause.
    EXPECT_EQ(status.find(" \"" + scan + "/small.txt\""), 0u) << screen;
    EXPECT_NE(status.find("No such file or directory"), std::string::npos) << screen;
    EXPECT_EQ(rowOf(screen, "small.txt"), 2) << screen;
    EXPECT_NE(lineWith(screen, "/scan ").find("65.0 KiB in 6 items"), std::string::npos) << screen;
    // An info file left behind would describe an item that the Trash does not hold, so a failed
    // move must leave none.
    EXPECT_FALSE(fs::exists(dataHome() + "/Trash/info/small.txt.trashinfo"));
}

// An item of root's, as uid 65534: the move is refused for lack of permission, and with no
// client to ask the helper, the browser says so and keeps the item, and makes no Trash.
TEST_F(BrowserInTmux, SaysSoWhenAnItemIsNotYoursAndNoClientIsInstalled) {
    const std::string scan = standardTree();
    tree_.openToEveryone();
    // The data folder goes to the user the browser runs as, so making a Trash there would work and
    // the refusal can come from the scanned folder alone. Giving a file away takes root, so the
    // test has to run as root.
    ASSERT_EQ(::chown(dataHome().c_str(), 65534, 65534), 0);
    // setpriv changes user and group, drops the extra groups and then runs brisel in its place.
    // The path given for the client names nothing that exists. The message holds three paths and a
    // long sentence, hence 400 columns.
    const auto session = start({"--apparent-size", "--helper-client", work_ + "/no-such-client", scan}, 400, kRows,
                               {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(session->waitFor("small.txt")) << session->screen();
    session->sendKeys({"j", "d"});
    ASSERT_TRUE(session->waitFor("to the Trash?")) << session->screen();
    session->sendKeys({"y"});
    // The real cause: the folder it lies in, not the item.
    ASSERT_TRUE(session->waitFor(scan + "/small.txt was not moved: the folder it lies in (" + scan +
                                 ") is not writable by you, and " + work_ +
                                 "/no-such-client (which moves it with administrator rights) is "
                                 "not installed; install the brisel-helper package"))
        << session->screen();
    EXPECT_NE(lineWith(session->screen(), "/scan ").find("65.0 KiB in 6 items"), std::string::npos);
    EXPECT_TRUE(fs::exists(scan + "/small.txt"));
    // The browser's user could have made this folder, so its absence shows that nothing was set up
    // for a move that did not take place.
    EXPECT_FALSE(fs::exists(dataHome() + "/Trash"));
}

TEST_F(BrowserInTmux, ScansTheCurrentFolderAgain) {
    const std::string scan = standardTree();
    const auto session = start({"--apparent-size", scan}, 100, 24);
    ASSERT_TRUE(session->waitFor("/sub")) << session->screen();
    session->sendKeys({"End", "Enter"});
    ASSERT_TRUE(session->waitFor("/scan/sub ")) << session->screen();
    tree_.file("scan/sub/new", 61440);  // 60 KiB
    session->sendKeys({"r"});
    // 4 KiB for sub itself, 2 for b and 60 for the new file make 66. One folder is read again
    // here, the one shown.
    ASSERT_TRUE(session->waitFor("66.0 KiB in 2 items")) << session->screen();
    EXPECT_EQ(rowOf(session->screen(), " new"), 1) << session->screen();
    session->sendKeys({"Left"});
    // What the new scan found is added to the folder above as well: 65 + 60 = 125 KiB, and one
    // item more than 6.
    ASSERT_TRUE(session->waitFor("125.0 KiB in 7 items")) << session->screen();
    const std::string screen = session->screen();
    // With 66 KiB sub now outweighs big with its 45, so it has gone from row 3 to row 1.
    EXPECT_EQ(rowOf(screen, "/sub"), 1) << screen;
    EXPECT_NE(lineWith(screen, "/sub").find("66.0 KiB"), std::string::npos) << screen;
    // No movement before i: going up left the cursor on sub, and it stays with the folder although
    // its row has changed. The Path line below proves it.
    session->sendKeys({"i"});
    ASSERT_TRUE(session->waitFor("Kind:          folder")) << session->screen();
    EXPECT_NE(session->screen().find("Path:          " + scan + "/sub"), std::string::npos) << session->screen();
    EXPECT_NE(session->screen().find("Items below:   2"), std::string::npos) << session->screen();
}

TEST_F(BrowserInTmux, SaysWhenTheTerminalIsTooSmallAndRecoversOnResize) {
    const auto session = start({standardTree()}, 20, 6);
    ASSERT_TRUE(session->waitFor("Terminal too small")) << session->screen();
    // At 20 columns even the notice has to fit. Lengths here are in bytes, which equals cells as
    // long as the text is plain ASCII.
    for (const std::string& line : lines(session->screen())) EXPECT_LE(line.size(), 20u);
    session->resize(80, 24);
    ASSERT_TRUE(session->waitFor("small.txt")) << session->screen();
    EXPECT_EQ(session->screen().find("too small"), std::string::npos);
    session->resize(20, 6);
    ASSERT_TRUE(session->waitFor("Terminal too small")) << session->screen();
    // q has to work on the small screen too, where no list is shown.
    session->sendKeys({"q"});
    EXPECT_EQ(session->waitForExit(), 0);
}

TEST_F(BrowserInTmux, CtrlCDuringALongScanExitsWith130) {
    // Many small folders and not many files, because the delay applies to each call that lists a
    // folder.
    for (int i = 0; i < 20; ++i) tree_.file("scan/f" + std::to_string(i) + "/x", 1);
    // Every directory listing is held up a little, so the scan lasts seconds.
    const auto session = start({tree_.path("scan")}, kCols, kRows,
                               {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=getdents64:delay_exit=200000"});
    ASSERT_TRUE(session->waitFor("Esc: cancel")) << session->screen();
    // What the scan has found so far shows while it runs: the folder, items, bytes, errors, time.
    bool counting = false;
    // Up to 500 looks with 20 ms between, at least 10 seconds. The texts must all be there in one
    // frame, and the item count must have left 0, so a screen that has been drawn but counts
    // nothing yet does not pass.
    for (int tries = 0; tries < 500 && !counting; ++tries) {
        const std::string screen = session->screen();
        // The folder shown is the one being read: one of the f folders, held up by strace.
        counting = screen.find("Items:  ") != std::string::npos && screen.find("Items:  0 ") == std::string::npos &&
                   screen.find("Folder: " + tree_.path("scan/f")) != std::string::npos &&
                   screen.find("Errors: 0") != std::string::npos && screen.find("Time:   ") != std::string::npos;
        if (!counting) usleep(20000);
    }
    EXPECT_TRUE(counting) << session->screen();
    session->sendKeys({"C-c"});
    // 130 is 128 + 2, the usual status for a program ended by SIGINT. strace ends with the status
    // of the program it ran, so it does not hide this.
    EXPECT_EQ(session->waitForExit(), 130) << session->screen();
}

TEST_F(BrowserInTmux, EscapeDuringAScanAgainKeepsTheOldSizes) {
    const std::string scan = standardTree();
    for (int i = 0; i < 20; ++i) tree_.file("scan/sub/f" + std::to_string(i) + "/x", 1);
    // The delay of 50000 microseconds for each listing slows the first scan as well as the second.
    // The first one is waited for in full; the second has to last long enough for Escape to reach
    // it.
    const auto session = start({scan}, kCols, kRows,
                               {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=getdents64:delay_exit=50000"});
    ASSERT_TRUE(session->waitFor("small.txt")) << session->screen();
    // The row as the first scan drew it, kept to be compared character by character after the
    // second scan has been cancelled.
    const std::string before = lineWith(session->screen(), "/sub");
    session->sendKeys({"End", "r"});
    ASSERT_TRUE(session->waitFor("Esc: cancel")) << session->screen();
    session->sendKeys({"Escape"});
    ASSERT_TRUE(session->waitFor("Scan cancelled; nothing changed")) << session->screen();
    EXPECT_EQ(lineWith(session->screen(), "/sub"), before);
}

// An export written by tarvo -o, and one by ncdu itself, browse like the scan.
TEST_F(BrowserInTmux, BrowsesNcduExports) {
    const std::string scan = standardTree();
    tree_.file(
        "scan/bad\xff"
        "name",
        3);
    const std::string tarvoExport = work_ + "/tarvo.json";
    const std::string ncduExport = work_ + "/ncdu.json";
    // Both exports are made from the same tree before the loop, so each round can expect the same
    // figures. A failed export stops the test here and not later with a puzzling screen.
    ASSERT_EQ(runTool({TARVO_EXECUTABLE, "-o", tarvoExport, scan}).exitCode, 0);
    // If ncdu is not found, the bare name is run all the same, and the missing program then shows
    // as a failed assertion. Here -0 keeps ncdu from drawing a screen, -x stays on one file system
    // and -o names the export.
    ASSERT_EQ(runTool({findProgram("ncdu").value_or("ncdu"), "-0", "-x", "-o", ncduExport, scan}).exitCode, 0);
    for (const std::string& file : {tarvoExport, ncduExport}) {
        SCOPED_TRACE(file);
        const auto session = start({"--apparent-size", "-f", file});
        ASSERT_TRUE(session->waitFor("/big")) << session->screen();
        const std::string screen = session->screen();
        // The extra file adds 3 bytes, too few to change the 65.0 KiB, but it does make the count
        // 7.
        EXPECT_NE(lineWith(screen, "/scan ").find("65.0 KiB in 7 items"), std::string::npos) << screen;
        EXPECT_EQ(lineWith(screen, "/big"), "    45.0 KiB [#######   ]  69.2%       2 /big") << screen;
        EXPECT_NE(screen.find("bad\\xffname"), std::string::npos) << screen;
        session->sendKeys({"Enter"});
        ASSERT_TRUE(session->waitFor("a.bin")) << session->screen();
        session->sendKeys({"d"});
        // The files do exist on the disk at the paths in the export, so it is the export as source
        // that makes d refuse, not a missing file.
        ASSERT_TRUE(session->waitFor("An export is read only: nothing in it can be moved")) << session->screen();
        session->sendKeys({"q"});
        EXPECT_EQ(session->waitForExit(), 0);
    }
}

TEST_F(BrowserInTmux, ABrokenExportIsOneLineAndStatus1) {
    const std::string broken = work_ + "/broken.json";
    { std::ofstream(broken) << "[1,2,{},[{\"name\":\"/x\"},{\"name\":\"../etc\"}]]"; }
    // The inner name has a slash in it and steps up out of /x, so it cannot be the name of a
    // single item. No key is sent in this test: the program has to end by itself.
    const auto session = start({"-f", broken}, 250, kRows);
    EXPECT_EQ(session->waitForExit(), 1);
    EXPECT_NE(session->screen().find("brisel: " + broken + ": not an ncdu export: an item named \"/x/../etc\""),
              std::string::npos)
        << session->screen();
}

// Every flag, on a tree read as uid 65534 with another file system mounted in it (in a
// mount namespace of the browser's own, so nothing outside the test sees the mount).
TEST_F(BrowserInTmux, FlagsWhatCouldNotBeReadLinksMountsAndEmptyFolders) {
    // The folders are laid out so that each flag has a row of its own directly below scan, with
    // data.bin as the one without a flag.
    tree_.file("scan/data.bin", 20480);
    tree_.file("scan/locked/secret", 4096);
    tree_.file("scan/deep/inner/hidden", 4096);
    tree_.file("scan/one", 100);
    // The second name raises the link count of scan/one to 2, which is what gives the row "one"
    // its H. It sits in a folder of its own so as not to add a row of files to the list.
    tree_.hardLink("scan/links/two", "scan/one");
    tree_.symlink("scan/link", "one");
    tree_.folder("scan/empty");
    tree_.folder("scan/mnt");
    tree_.openToEveryone();
    // Closed after the tree has been opened to everyone, so these two folders are the ones that
    // uid 65534 cannot read. One lies directly in the list, the other a level further down.
    ASSERT_EQ(::chmod(tree_.path("scan/locked").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(tree_.path("scan/deep/inner").c_str(), 0700), 0);
    // The order matters: mounting takes root's rights, so it has to come before setpriv gives them
    // up. The path is quoted since it becomes part of a shell script.
    const std::string mountThenDrop = "mount -t tmpfs tmpfs " + shellQuoted({tree_.path("scan/mnt")}) +
                                      " && exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"";
    // The last "sh" fills $0 of the script, so that "$@" begins with brisel. Private propagation
    // keeps the mount from spreading out of the new namespace.
    const auto session = start({"--apparent-size", tree_.path("scan")}, 100, 20,
                               {"unshare", "-m", "--propagation", "private", "sh", "-c", mountThenDrop, "sh"});
    ASSERT_TRUE(session->waitFor("data.bin")) << session->screen();
    const std::string screen = session->screen();
    // Two characters for each row: the mark column, blank here, then the flag. "!" is on the
    // folder that could not be read, "." on one with such a folder somewhere below it. The blank
    // in " link" keeps it from matching "/links", and the one in " one" ties it to the name
    // column.
    const std::pair<std::string, std::string> flagged[] = {
        {"/locked", " !"}, {"/deep", " ."}, {" one", " H"},     {" link", " @"},
        {"/empty", " e"},  {"/mnt", " >"},  {"data.bin", "  "},
    };
    for (const auto& [name, flag] : flagged) {
        const std::string line = lineWith(screen, name);
        EXPECT_EQ(line.substr(0, 2), flag) << name << "\n" << screen;
    }
    // The two are locked and deep/inner; deep itself could be read and is not counted.
    EXPECT_NE(lineWith(screen, "/scan ").find("2 unreadable (E: errors)"), std::string::npos) << screen;

    // The errors, with their texts, on request.
    session->sendKeys({"E"});
    ASSERT_TRUE(session->waitFor("Errors (2)")) << session->screen();
    EXPECT_NE(lineWith(session->screen(), "/scan/locked").find("Permission denied"), std::string::npos)
        << session->screen();
    EXPECT_NE(lineWith(session->screen(), "/scan/deep/inner").find("Permission denied"), std::string::npos)
        << session->screen();
    // With the error list open, q closes that list and leaves the browser running.
    session->sendKeys({"q"});
    ASSERT_TRUE(session->waitForGone("Errors (2)")) << session->screen();

    // An unreadable folder opens, empty, and says why.
    const int lockedRow = rowOf(session->screen(), "/locked");
    // A name that is not on the screen gives -1. The loop below would then send no key, and Enter
    // would open whatever is on the first row.
    ASSERT_GT(lockedRow, 0);
    // The cursor starts on row 1, so row n takes n - 1 steps: for row 4 that is j three times.
    for (int i = 1; i < lockedRow; ++i) session->sendKeys({"j"});
    session->sendKeys({"Enter"});
    ASSERT_TRUE(session->waitFor("locked could not be read; E lists why")) << session->screen();
    session->sendKeys({"Left", "i"});
    ASSERT_TRUE(session->waitFor("! could not be read: its own size only")) << session->screen();
    // The first q closes the info panel, the second ends the program.
    session->sendKeys({"q", "q"});
    EXPECT_EQ(session->waitForExit(), 0);
    // Nothing of the scan's errors reaches the terminal afterwards.
    EXPECT_EQ(session->screen().find("Permission denied"), std::string::npos) << session->screen();
}

// With stderr not the terminal, the scan's lines go there as they come, and E lists them too.
TEST_F(BrowserInTmux, LinesGoToAStderrThatIsNotTheTerminalAndToTheErrorList) {
    tree_.file("scan/data.bin", 4096);
    tree_.file("scan/locked/secret", 4096);
    tree_.openToEveryone();
    ASSERT_EQ(::chmod(tree_.path("scan/locked").c_str(), 0700), 0);
    const std::string written = work_ + "/stderr.txt";
    // The script gets the file's path as $0. The shell opens it for stderr before setpriv gives up
    // root's rights, so the browser can write to it without being allowed to open it.
    const auto session =
        start({"--apparent-size", tree_.path("scan")}, 100, 20,
              {"sh", "-c", "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\" 2>\"$0\"", written});
    ASSERT_TRUE(session->waitFor("data.bin")) << session->screen();
    EXPECT_NE(lineWith(session->screen(), "/scan ").find("1 unreadable (E: errors)"), std::string::npos)
        << session->screen();
    session->sendKeys({"E"});
    ASSERT_TRUE(session->waitFor("Errors (1)")) << session->screen();
    EXPECT_NE(lineWith(session->screen(), "/scan/locked").find("Permission denied"), std::string::npos)
        << session->screen();
    session->sendKeys({"q", "q"});
    EXPECT_EQ(session->waitForExit(), 0);
    // The whole content is compared, so the single line must be there once and nothing else may
    // have been written. It is read after the exit, when no more can follow.
    EXPECT_EQ(readText(written), "[access error] " + tree_.path("scan/locked") + " : Permission denied\n");
}

// The keys that change what the list shows: a, c, m, C, M, t, e.
TEST_F(BrowserInTmux, SwitchesSizesColumnsOrderAndHiddenItems) {
    tree_.sparseFile("scan/sparse", 1048576);  // 1 MiB long, nothing on disk
    tree_.file("scan/dense", 8192);
    tree_.file("scan/.hidden", 4096);
    tree_.file("scan/many/a", 1);
    tree_.file("scan/many/b", 1);
    tree_.file("scan/many/c", 1);
    struct timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};  // 2000-01-01
    // UTIME_OMIT leaves the access time alone and sets just the modification time. The other items
    // are new, so dense is by far the oldest.
    ASSERT_EQ(::utimensat(AT_FDCWD, tree_.path("scan/dense").c_str(), times, 0), 0);
    const auto session = start({tree_.path("scan")}, 100, 16);
    ASSERT_TRUE(session->waitFor("dense")) << session->screen();
    // Disk usage first: the sparse file weighs nothing.
    EXPECT_NE(lineWith(session->screen(), "sparse").find("     0 B "), std::string::npos) << session->screen();
    // On disk many takes 16 KiB, a 4 KiB block for the folder and one for each of its three files,
    // against 8 KiB for dense.
    EXPECT_EQ(rowOf(session->screen(), "/many"), 1) << session->screen();
    session->sendKeys({"a"});  // no new scan: the tree holds both sizes
    ASSERT_TRUE(session->waitFor("Showing apparent sizes")) << session->screen();
    EXPECT_NE(lineWith(session->screen(), "sparse").find("1.0 MiB"), std::string::npos) << session->screen();
    EXPECT_EQ(rowOf(session->screen(), "sparse"), 1) << session->screen();

    session->sendKeys({"c"});  // item counts off
    // The count stands directly before the name, so the two are matched as one string. A lone 3
    // could come from a size or a share.
    ASSERT_TRUE(session->waitForGone("       3 /many")) << session->screen();
    session->sendKeys({"c"});
    ASSERT_TRUE(session->waitFor("       3 /many")) << session->screen();
    session->sendKeys({"m"});  // times on
    ASSERT_TRUE(session->waitFor("2000-01-01")) << session->screen();
    EXPECT_NE(lineWith(session->screen(), "2000-01-01").find("dense"), std::string::npos) << session->screen();

    session->sendKeys({"C"});  // most items first
    // Switching the order leaves the same names on the screen, so the row is polled for up to
    // about 2 seconds, as in the test for sorting.
    for (int tries = 0; tries < 100 && rowOf(session->screen(), "/many") != 1; ++tries) usleep(20000);
    EXPECT_EQ(rowOf(session->screen(), "/many"), 1) << session->screen();
    // The first M puts the newest on top and the second turns that round, which brings dense with
    // its date in 2000 to the first row.
    session->sendKeys({"M", "M"});  // oldest first
    for (int tries = 0; tries < 100 && rowOf(session->screen(), "dense") != 1; ++tries) usleep(20000);
    EXPECT_EQ(rowOf(session->screen(), "dense"), 1) << session->screen();

    session->sendKeys({"n", "t"});  // by name, folders first
    ASSERT_TRUE(session->waitFor("Folders first")) << session->screen();
    EXPECT_EQ(rowOf(session->screen(), "/many"), 1) << session->screen();
    // Folders come first, then the files by name, where the dot sorts before the letters: .hidden
    // before dense and sparse.
    EXPECT_EQ(rowOf(session->screen(), ".hidden"), 2) << session->screen();
    session->sendKeys({"e"});
    ASSERT_TRUE(session->waitFor("Hidden items are not shown")) << session->screen();
    // -1 means that no line holds the name. The notice at the bottom speaks of hidden items
    // without a dot before the word, so it does not match.
    EXPECT_EQ(rowOf(session->screen(), ".hidden"), -1) << session->screen();
    EXPECT_EQ(rowOf(session->screen(), " dense"), 2) << session->screen();
    session->sendKeys({"e"});
    ASSERT_TRUE(session->waitFor(".hidden")) << session->screen();
}

TEST_F(BrowserInTmux, HelpListsEveryKey) {
    // 50 rows, so that the whole list of keys fits without scrolling and one screen can be checked
    // for each of them.
    const auto session = start({standardTree()}, 100, 50);
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    session->sendKeys({"?"});
    ASSERT_TRUE(session->waitFor("brisel keys")) << session->screen();
    const std::string screen = session->screen();
    for (const char* key : {"s  ", "n  ", "C  ", "M  ", "t  ",     "a  ", "c  ", "m  ", "e  ",    "g  ",
                            "i  ", "E  ", "r  ", "b  ", "space  ", "U  ", "d  ", "D  ", "Ctrl-Z", "q  "}) {
        // U+2502 is the vertical line of the panel's frame. Tying the key to the frame and to the
        // blanks behind it makes sure that it heads its row; a single letter would be found in
        // almost any text.
        EXPECT_NE(screen.find(std::string("\u2502 ") + key), std::string::npos) << key << "\n" << screen;
    }
    session->sendKeys({"q"});
    ASSERT_TRUE(session->waitForGone("brisel keys")) << session->screen();
    session->sendKeys({"q"});
    EXPECT_EQ(session->waitForExit(), 0);
}

// Keys typed while the scan runs: q, Esc and ? at once, the others once it is done.
TEST_F(BrowserInTmux, KeysTypedDuringTheScanAreNotLost) {
    standardTree();
    for (int i = 0; i < 10; ++i) tree_.file("scan/f" + std::to_string(i) + "/x", 1);
    // Each call that lists a folder takes 0.1 seconds longer, so the scan of more than ten folders
    // is still going on when the keys arrive. The -o /dev/null keeps strace's own lines off the
    // terminal.
    const std::vector<std::string> slow{
        "strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=getdents64:delay_exit=100000"};
    {
        const auto session = start({tree_.path("scan")}, kCols, 30, slow);
        ASSERT_TRUE(session->waitFor("Esc: cancel")) << session->screen();
        // The help opens over the running scan, and the first q closes it without cancelling the
        // scan. The second q ends the program with status 0, unlike Ctrl-C, which gives 130.
        session->sendKeys({"?"});
        ASSERT_TRUE(session->waitFor("brisel keys")) << session->screen();
        session->sendKeys({"q"});
        ASSERT_TRUE(session->waitForGone("brisel keys")) << session->screen();
        session->sendKeys({"q"});
        EXPECT_EQ(session->waitForExit(), 0) << session->screen();
    }
    {
        const auto session = start({"--apparent-size", tree_.path("scan")}, kCols, 30, slow);
        ASSERT_TRUE(session->waitFor("Esc: cancel")) << session->screen();
        // Neither key has a list to act on yet. Both have to be kept, and in this order, until the
        // scan is done.
        session->sendKeys({"n", "Enter"});  // by name, then open the first: big
        // The scan screen names the folder it reads too; the browser is there once it is gone.
        ASSERT_TRUE(session->waitForGone("Esc: cancel")) << session->screen();
        ASSERT_TRUE(session->waitFor("a.bin")) << session->screen();
        EXPECT_NE(session->screen().find("/scan/big "), std::string::npos) << session->screen();
        EXPECT_EQ(rowOf(session->screen(), "a.bin"), 1) << session->screen();
    }
}

TEST_F(BrowserInTmux, MarksLastAcrossFoldersAndQuittingAsksFirst) {
    const std::string scan = standardTree();
    const auto session = start({"--apparent-size", scan}, 120, 20);
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    session->sendKeys({"Enter"});
    ASSERT_TRUE(session->waitFor("a.bin")) << session->screen();
    // The sums in this test: 40 KiB for a.bin, then 10 more for small.txt make 50. The second mark
    // is set in another folder, so the marks must belong to the items and not to the list on the
    // screen.
    session->sendKeys({"Space"});  // a.bin
    ASSERT_TRUE(session->waitFor("1 marked (40.0 KiB)")) << session->screen();
    session->sendKeys({"Left"});
    ASSERT_TRUE(session->waitFor("small.txt")) << session->screen();
    EXPECT_NE(session->screen().find("1 marked (40.0 KiB)"), std::string::npos) << session->screen();
    session->sendKeys({"j", "Space"});  // small.txt
    ASSERT_TRUE(session->waitFor("2 marked (50.0 KiB)")) << session->screen();
    // Quitting would lose the marks, so q asks first. The answer n must keep them, which the next
    // question shows by naming both items again.
    session->sendKeys({"q"});
    ASSERT_TRUE(session->waitFor("2 items (50.0 KiB) are marked. Quit anyway?")) << session->screen();
    session->sendKeys({"n"});
    ASSERT_TRUE(session->waitForGone("Quit anyway?")) << session->screen();
    session->sendKeys({"d"});
    ASSERT_TRUE(session->waitFor("Move 2 items (50.0 KiB) to the Trash?")) << session->screen();
    EXPECT_NE(session->screen().find("40.0 KiB  " + scan + "/big/a.bin"), std::string::npos) << session->screen();
    EXPECT_NE(session->screen().find("10.0 KiB  " + scan + "/small.txt"), std::string::npos) << session->screen();
    // Escape closes the question, U takes the marks off, and q then ends the program at once. Were
    // a mark left, q would ask again and waitForExit() would not see the end.
    session->sendKeys({"Escape", "U", "q"});
    EXPECT_EQ(session->waitForExit(), 0) << session->screen();
    EXPECT_TRUE(fs::exists(scan + "/big/a.bin"));
}

TEST_F(BrowserInTmux, DeletesForGoodOnlyAfterATypedYes) {
    const std::string scan = standardTree();
    const auto session = start({"--apparent-size", scan}, 120, 20);
    ASSERT_TRUE(session->waitFor("/big")) << session->screen();
    session->sendKeys({"D"});
    ASSERT_TRUE(session->waitFor("Delete 1 item (45.0 KiB) for good? They cannot be restored.")) << session->screen();
    // A single y is enough for the Trash but not here, where the item cannot be brought back.
    // Anything but the whole word ends the question with nothing done.
    session->sendKeys({"y", "Enter"});  // not the word asked for
    ASSERT_TRUE(session->waitFor("Nothing was deleted")) << session->screen();
    EXPECT_TRUE(fs::exists(scan + "/big/a.bin"));
    session->sendKeys({"D"});
    ASSERT_TRUE(session->waitFor("Type yes to delete.")) << session->screen();
    session->sendKeys({"y", "e", "s", "Enter"});
    ASSERT_TRUE(session->waitFor("1 item deleted (45.0 KiB freed).")) << session->screen();
    EXPECT_FALSE(fs::exists(scan + "/big"));
    // Deleting must not go by way of the Trash: the message speaks of space freed, which would be
    // untrue if the item lay there.
    EXPECT_FALSE(fs::exists(dataHome() + "/Trash/files/big"));
    // 65 - 45 = 20 KiB, and 6 - 3 = 3 items, as big goes with both its files.
    EXPECT_NE(lineWith(session->screen(), "/scan ").find("20.0 KiB in 3 items"), std::string::npos)
        << session->screen();
}

// A folder on the way to the item swapped for a link after the scan, while brisel runs: the
// link leads to a folder holding an item of the same name, and D must not reach it.
TEST_F(BrowserInTmux, DeleteRefusesWhenAFolderOnTheWayWasSwappedForALink) {
    // The two trees match in names and sizes below a and victim, so a check by name or by size
    // would see no difference. What differs is the folder itself.
    tree_.file("scan/a/b/item", 8192);
    tree_.file("scan/small", 10);
    tree_.file("victim/b/item", 8192);
    const std::string scan = tree_.path("scan");
    const auto session = start({"--apparent-size", scan}, 250, 20);
    ASSERT_TRUE(session->waitFor("/a")) << session->screen();
    // The scanned folder is moved aside and not removed, so the test can check at the end that its
    // item is untouched as well.
    fs::rename(scan + "/a", tree_.path("a-scanned"));
    fs::create_directory_symlink(tree_.path("victim"), scan + "/a");
    // The browser walks through the tree it has in memory, so a and b open as they were scanned,
    // although a is a link on the disk by now.
    session->sendKeys({"Home", "Enter"});
    ASSERT_TRUE(session->waitFor("/scan/a ")) << session->screen();
    session->sendKeys({"Enter"});
    ASSERT_TRUE(session->waitFor("/scan/a/b ")) << session->screen();
    session->sendKeys({"D"});
    ASSERT_TRUE(session->waitFor("Type yes to delete.")) << session->screen();
    session->sendKeys({"y", "e", "s", "Enter"});
    ASSERT_TRUE(session->waitFor(scan + "/a/b/item was not deleted: the folder " + scan +
                                 "/a on the way to it changed since the scan; r scans the folder again"))
        << session->screen();
    // Neither the item behind the link nor the scanned one may be gone, and the item keeps its row
    // in the list.
    EXPECT_TRUE(fs::exists(tree_.path("victim/b/item")));
    EXPECT_TRUE(fs::exists(tree_.path("a-scanned/b/item")));
    EXPECT_EQ(rowOf(session->screen(), "          item"), 1) << session->screen();
}

// The old way held a descriptor per level and left such a tree half removed.
TEST_F(BrowserInTmux, DeletesATreeDeeperThanTheDescriptorLimit) {
    // A chain of 100 folders, d0 to d99, each inside the one before, with a file at the end.
    std::string chain;
    for (int i = 0; i < 100; ++i) chain += "/d" + std::to_string(i);
    tree_.file("scan/deep" + chain + "/leaf", 10);
    tree_.file("scan/small", 10);
    const std::string scan = tree_.path("scan");
    // At most 64 open descriptors for 100 levels: a walk that keeps one open for each level would
    // run out on the way down. The limit is set in the shell and handed on to brisel by exec.
    const auto session = start({scan}, 120, 20, {"sh", "-c", "ulimit -n 64 && exec \"$@\"", "sh"});
    ASSERT_TRUE(session->waitFor("/deep")) << session->screen();
    session->sendKeys({"Home", "D"});
    ASSERT_TRUE(session->waitFor("Type yes to delete.")) << session->screen();
    EXPECT_NE(session->screen().find(scan + "/deep"), std::string::npos) << session->screen();
    session->sendKeys({"y", "e", "s", "Enter"});
    ASSERT_TRUE(session->waitFor("1 item deleted")) << session->screen();
    // symlink_status() does not follow links, so the check would also notice a dangling link left
    // under that name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scan + "/deep")));
    EXPECT_TRUE(fs::exists(scan + "/small"));
}

TEST_F(BrowserInTmux, OpensAShellInTheCurrentFolderAndComesBack) {
    const std::string scan = standardTree();
    // Set up here and not by start(), as this test needs variables of its own: SHELL chooses the
    // shell that b opens, and PS1 gives it a plain prompt.
    std::map<std::string, std::string> environment{{"HOME", work_}, {"SHELL", "/bin/sh"}, {"PS1", "$ "}};
    TmuxSession session(work_, kCols, kRows, {BRISEL_EXECUTABLE, scan}, environment);
    ASSERT_TRUE(session.waitFor("/big")) << session.screen();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitFor("/scan/big ")) << session.screen();
    session.sendKeys({"b"});
    ASSERT_TRUE(session.waitFor("exit returns to brisel")) << session.screen();
    // The typed line itself shows "here=$(pwd)". The text with the real path can come only from
    // the shell having run the command, so finding it proves the folder the shell is in.
    session.sendKeys({"echo here=$(pwd)", "Enter"});
    ASSERT_TRUE(session.waitFor("here=" + scan + "/big")) << session.screen();
    session.sendKeys({"exit", "Enter"});
    ASSERT_TRUE(session.waitFor("a.bin")) << session.screen();
    // What was written in the shell must be gone once the browser is back: its screen has to be
    // drawn whole.
    EXPECT_EQ(session.screen().find("here="), std::string::npos) << session.screen();
}

// Ctrl-Z in a shell with job control: stopped, and fg brings back a whole screen.
TEST_F(BrowserInTmux, CtrlZSuspendsAndFgRedraws) {
    const std::string scan = standardTree();
    std::map<std::string, std::string> environment{{"HOME", work_}, {"PS1", "$ "}};
    // An interactive bash has job control, which Ctrl-Z and fg need. Without its startup files the
    // prompt is the one from PS1, whatever the machine has set up.
    TmuxSession session(work_, kCols, kRows, {"bash", "--norc", "--noprofile", "-i"}, environment);
    ASSERT_TRUE(session.waitFor("$")) << session.screen();
    session.sendKeys({shellQuoted({BRISEL_EXECUTABLE, scan}), "Enter"});
    ASSERT_TRUE(session.waitFor("/big")) << session.screen();
    session.sendKeys({"C-z"});
    ASSERT_TRUE(session.waitFor("Stopped")) << session.screen();
    // While stopped, the browser has to give the terminal back: its list must not stay behind the
    // shell's prompt.
    EXPECT_EQ(session.screen().find("/big"), std::string::npos) << session.screen();
    session.sendKeys({"fg", "Enter"});
    // No key is sent after fg, so the list has to be drawn again without being asked for.
    ASSERT_TRUE(session.waitFor("/big")) << session.screen();
    EXPECT_TRUE(session.waitFor("small.txt")) << session.screen();
    EXPECT_EQ(session.screen().find("Stopped"), std::string::npos) << session.screen();
    // Still working: keys are read as keys.
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitFor("a.bin")) << session.screen();
}

// Names and errors from an export of another machine reach the terminal escaped and whole.
TEST_F(BrowserInTmux, AHostileExportIsRefusedWithItsNameEscaped) {
    const std::string hostile = work_ + "/hostile.json";
    const std::pair<std::string, std::string> cases[] = {
        {"[1,2,{},[{\"name\":\"/x\"},{\"name\":\"a\\u0000b\\u001b[2Jc\"}]]", "an item named \"/x/a\\x00b\\x1b[2Jc\""},
        {"[1,2,{},[{\"name\":\"/x\"},{\"name\":\"b\\u001b[2J\",\"asize\":\"5\"}]]",
         "\"asize\" is not a whole number of bytes in \"/x/b\\x1b[2J\""},
    };
    for (const auto& [json, expected] : cases) {
        { std::ofstream(hostile) << json; }
        const auto session = start({"-f", hostile}, 250, kRows);
        EXPECT_EQ(session->waitForExit(), 1);
        EXPECT_NE(session->screen().find(expected), std::string::npos) << session->screen();
    }
}

// A message wider than the screen wraps over more status lines: its start names the item,
// its end says why, and neither is cut.
TEST_F(BrowserInTmux, WrapsALongMessageOverTheStatusLines) {
    const std::string scan = standardTree();
    // 60 columns are fewer than the message with its path needs, so it must take more than one
    // line.
    const auto session = start({"--apparent-size", scan}, 60, 20);
    ASSERT_TRUE(session->waitFor("small.txt")) << session->screen();
    fs::remove(scan + "/small.txt");
    session->sendKeys({"j", "d"});
    ASSERT_TRUE(session->waitFor("to the Trash?")) << session->screen();
    session->sendKeys({"y"});
    ASSERT_TRUE(session->waitFor("No such file or directory")) << session->screen();
    const std::string screen = session->screen();
    std::string joined;
    // Starts at the line where the quoted path begins and joins the lines down to the bottom of
    // the screen, each without its first blank. If no such line is found the row is -1, joined
    // stays empty and the check below fails.
    for (int row = rowOf(screen, " \"/"); row >= 0 && row < static_cast<int>(lines(screen).size()); ++row) {
        joined += lines(screen)[static_cast<std::size_t>(row)].substr(1);
    }
    EXPECT_EQ(joined.find("\"" + scan + "/small.txt\""), 0u) << screen;
    EXPECT_NE(joined.find("No such file or directory"), std::string::npos) << screen;
    EXPECT_NE(lineWith(screen, "/scan ").find("65.0 KiB"), std::string::npos) << screen;
}

TEST_F(BrowserInTmux, InfoShowsBothSizesOwnerModeLinksAndFlags) {
    tree_.file("scan/one", 100);
    // Two names for one file give the link count of 2 and the H flag that the panel must show.
    tree_.hardLink("scan/two", "scan/one");
    tree_.symlink("scan/link", "one");
    struct timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};  // 2000-01-01 00:00 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, tree_.path("scan/one").c_str(), times, 0), 0);
    // 0640 reads as -rw-r-----: read and write for the owner, read for the group, nothing for
    // others.
    ASSERT_EQ(::chmod(tree_.path("scan/one").c_str(), 0640), 0);
    // TZ is fixed to UTC, so the date and its offset in the panel are the same on any machine.
    std::map<std::string, std::string> environment{{"HOME", work_}, {"TZ", "UTC"}};
    TmuxSession session(work_, 100, 30, {BRISEL_EXECUTABLE, "-a", "-a", tree_.path("scan")}, environment);
    ASSERT_TRUE(session.waitFor(" link")) << session.screen();
    session.sendKeys({"n", "Home", "Down", "i"});  // link, one, two: one
    ASSERT_TRUE(session.waitFor("Links:")) << session.screen();
    const std::string screen = session.screen();
    // Both sizes appear whatever the list shows: 100 bytes long, but a whole block of 4096 bytes
    // on the disk.
    for (const char* text :
         {"Name:          one", "Kind:          file", "Apparent size: 100 B (100 bytes)",
          "Disk usage:    4.0 KiB (4096 bytes)", "Modified:      2000-01-01 00:00:00 +0000",
          "Owner, group:  root, root", "Mode:          -rw-r-----", "Links:         2", "H a hard link"}) {
        EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
    }
    // q closes the panel, and Up goes from one to link. The panel must then describe the link
    // itself with its target, and not the file it leads to.
    session.sendKeys({"q", "Up", "i"});
    ASSERT_TRUE(session.waitFor("Link target:   one")) << session.screen();
    EXPECT_NE(session.screen().find("Kind:          symbolic link"), std::string::npos) << session.screen();
    EXPECT_NE(session.screen().find("@ a symbolic link"), std::string::npos) << session.screen();
}

// What is in the Trash already is space not free yet: the header says how much, from the start.
TEST_F(BrowserInTmux, ShowsTheTrashOfTheScannedFileSystemFromTheStart) {
    const std::string scan = standardTree();
    // Put below dataHome() before the browser starts, so the amount shown cannot come from a move
    // made in this session.
    tree_.file("work/data/Trash/files/old", 8192);
    tree_.folder("work/data/Trash/info");
    const auto session = start({"--apparent-size", scan}, 120);
    // The Trash, its files and info folders (4 KiB each) and the file.
    ASSERT_TRUE(session->waitFor("Trash: 20.0 KiB")) << session->screen();
    // After the switch to disk usage the figure stays the same, since 8192 bytes fill whole blocks
    // and so take up just their length.
    session->sendKeys({"a"});
    ASSERT_TRUE(session->waitFor("Showing disk usage")) << session->screen();
    EXPECT_NE(lineWith(session->screen(), "/scan ").find("Trash: 20.0 KiB"), std::string::npos) << session->screen();
}

}  // namespace
