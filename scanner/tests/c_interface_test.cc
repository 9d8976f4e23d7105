// The library as the host sees it: the fourteen C functions, their answers and their lines.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/stderr_capture.h"
#include "support/temp_tree.h"
#include "tarvo.h"

namespace {

// Exercises the C interface from the host's side: a scan answers with a result handle, the result
// hands out a root node, nodes hand out their children, and what is handed out is given back
// through a release function. The scan tests largely share one helper that captures stderr around
// the call, copies the answers into a plain struct and releases the handles before anything is
// checked. The later tests hold raw handles themselves, to pin down null arguments, index bounds
// and how long a handle stays usable once its parent or the result is gone.
struct ScanOutcome {
    bool hasResult = false;
    std::string rootPath;
    std::uint64_t rootSize = 0;
    bool rootIsDirectory = false;
    int childCount = 0;
    std::string stderrText;
};

// The captured text is stored before the null check, so a failed scan still brings back its stderr
// line. The path is copied into a string before the root is released, because the returned pointer
// must not be used once its handle is gone.
ScanOutcome scan(const char* path, CancellationToken* token = nullptr, bool allocated = false) {
    ScanOutcome outcome;
    StderrCapture capture;
    FolderSizeResult* result = calculateFolderSizes(path, false, allocated, false, token);
    outcome.stderrText = capture.text();
    if (result == nullptr) return outcome;
    outcome.hasResult = true;
    FileNodeHandle* root = getResultRootNode(result);
    outcome.rootPath = getNodePath(root);
    outcome.rootSize = getNodeSize(root);
    outcome.rootIsDirectory = isNodeDirectory(root);
    outcome.childCount = getChildrenCount(root);
    releaseFileNode(root);
    releaseResult(result);
    return outcome;
}

TEST(ScanEntry, AnswersNullWithTheLineForPathsThatNameNothing) {
    TempTree tree;
    // The link itself exists, but its target doesn't, and the scan must answer as it does for a
    // path with nothing there.
    tree.symlink("dangling", tree.path("missing-target"));
    struct Case {
        const char* label;
        const char* path;  // null stays null
        std::string expectedLine;
    };
    // These strings need to be named locals: the cases keep only their c_str() pointers, which
    // would dangle if the strings were temporaries.
    const std::string missing = tree.path("missing");
    const std::string dangling = tree.path("dangling");
    const std::vector<Case> cases = {
        {"null path", nullptr, "Error: path does not exist: null\n"},
        {"missing path", missing.c_str(), "Error: path does not exist: " + missing + "\n"},
        {"dangling link", dangling.c_str(), "Error: path does not exist: " + dangling + "\n"},
    };
    for (const Case& c : cases) {
        ScanOutcome outcome = scan(c.path);
        EXPECT_FALSE(outcome.hasResult) << c.label;
        EXPECT_EQ(outcome.stderrText, c.expectedLine) << c.label;
    }
}

// Unlike the paths above, the pipe exists, so the does-not-exist line must not appear even though
// there is no result.
TEST(ScanEntry, FifoGivesNoResultAndNoLine) {
    TempTree tree;
    ScanOutcome outcome = scan(tree.fifo("pipe").c_str());
    EXPECT_FALSE(outcome.hasResult);
    EXPECT_EQ(outcome.stderrText, "");
}

// A link given as the root is measured itself and not followed: link-to-folder comes back as a
// childless non-folder, although the folder it points to holds 99999 bytes.
TEST(ScanEntry, MeasuresFilesAndLinksAsOneLeaf) {
    TempTree tree;
    tree.file("data.bin", 12345);
    tree.file("empty", 0);
    tree.folder("folder");
    tree.file("folder/inside", 99999);
    tree.symlink("link-to-file", "data.bin");
    tree.symlink("link-to-folder", "folder");
    struct Case {
        std::string name;
        std::uint64_t expectedSize;
    };
    const std::vector<Case> cases = {
        {"data.bin", 12345},
        {"empty", 0},  // a zero-byte root is still a result
        {"link-to-file", logicalSize(tree.path("link-to-file"))},
        {"link-to-folder", logicalSize(tree.path("link-to-folder"))},
    };
    for (const Case& c : cases) {
        const std::string path = tree.path(c.name);
        ScanOutcome outcome = scan(path.c_str());
        // A failed scan and the empty file both leave rootSize at 0; hasResult is what tells them
        // apart.
        ASSERT_TRUE(outcome.hasResult) << c.name;
        EXPECT_EQ(outcome.rootPath, path) << c.name;
        EXPECT_EQ(outcome.rootSize, c.expectedSize) << c.name;
        EXPECT_FALSE(outcome.rootIsDirectory) << c.name;
        EXPECT_EQ(outcome.childCount, 0) << c.name;
        EXPECT_EQ(outcome.stderrText, "") << c.name;
    }
}

TEST(ScanEntry, AllocatedSizeOfAFileIsItsBlocks) {
    TempTree tree;
    const std::string path = tree.file("data.bin", 5000);
    ScanOutcome outcome = scan(path.c_str(), nullptr, true);
    ASSERT_TRUE(outcome.hasResult);
    // st_blocks counts units of 512 bytes whatever the file system's own block size. With
    // 4096-byte blocks, 5000 bytes take two of them: 16 units, or 8192 bytes.
    EXPECT_EQ(outcome.rootSize, static_cast<std::uint64_t>(lstatOf(path).st_blocks) * 512);
}

TEST(ScanEntry, CancelledTokenGivesNoResultAndNoLine) {
    TempTree tree;
    const std::string path = tree.file("data.bin", 10);
    CancellationToken* token = createCancellationToken();
    // Cancelling before the scan starts leaves no timing in the test. The token is still the
    // caller's afterwards: it can be asked again and has to be released here.
    cancelToken(token);
    ScanOutcome outcome = scan(path.c_str(), token);
    EXPECT_FALSE(outcome.hasResult);
    EXPECT_EQ(outcome.stderrText, "");
    EXPECT_TRUE(isTokenCancelled(token));
    releaseCancellationToken(token);
}

TEST(ScanEntry, ReportsElapsedTime) {
    TempTree tree;
    tree.file("a/b", 10);
    FolderSizeResult* result = calculateFolderSizes(tree.root().c_str(), false, false, false, nullptr);
    ASSERT_NE(result, nullptr);
    // Strictly above zero, since 0.0 is also the answer for a null result.
    EXPECT_GT(getResultElapsedTimeMs(result), 0.0);
    releaseResult(result);
}

TEST(Token, StartsClearAndStaysCancelled) {
    CancellationToken* token = createCancellationToken();
    ASSERT_NE(token, nullptr);
    EXPECT_FALSE(isTokenCancelled(token));
    cancelToken(token);
    // A second cancel must neither fail nor flip the token back.
    cancelToken(token);
    EXPECT_TRUE(isTokenCancelled(token));
    releaseCancellationToken(token);
}

TEST(Token, CancelFromAnotherThreadIsSeen) {
    CancellationToken* token = createCancellationToken();
    // The join makes the cancel finish before the check below, so the test needs no waiting or
    // retrying.
    std::thread([token] { cancelToken(token); }).join();
    EXPECT_TRUE(isTokenCancelled(token));
    releaseCancellationToken(token);
}

// Releasing null does nothing and the getters answer null, zero or false, so a host can clean up
// after a failed scan without checking first. The fixture below depends on it in TearDown.
TEST(NullHandles, EveryFunctionAcceptsNull) {
    cancelToken(nullptr);
    releaseCancellationToken(nullptr);
    releaseFileNode(nullptr);
    releaseResult(nullptr);
    EXPECT_FALSE(isTokenCancelled(nullptr));
    EXPECT_EQ(getResultRootNode(nullptr), nullptr);
    EXPECT_EQ(getResultElapsedTimeMs(nullptr), 0.0);
    EXPECT_EQ(getNodePath(nullptr), nullptr);
    EXPECT_EQ(getNodeSize(nullptr), 0u);
    EXPECT_FALSE(isNodeDirectory(nullptr));
    EXPECT_EQ(getChildrenCount(nullptr), 0);
    EXPECT_EQ(getChildNode(nullptr, 0), nullptr);
}

// Scans a root with two entries. Children come largest first, so index 0 is big with 3000 bytes
// and index 1 is sub with 1000; the tests pick children by these positions.
class Handles : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("big", 3000);
        tree.file("sub/small", 1000);
        result = calculateFolderSizes(tree.root().c_str(), false, false, false, nullptr);
        // If this fails, the test body is skipped but TearDown still runs, with a null result.
        ASSERT_NE(result, nullptr);
    }
    void TearDown() override { releaseResult(result); }

    TempTree tree;
    FolderSizeResult* result = nullptr;
};

TEST_F(Handles, ChildIndexOutOfRangeIsNull) {
    FileNodeHandle* root = getResultRootNode(result);
    ASSERT_EQ(getChildrenCount(root), 2);
    EXPECT_EQ(getChildNode(root, -1), nullptr);
    // With two children the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(getChildNode(root, 2), nullptr);
    FileNodeHandle* leaf = getChildNode(root, 0);
    EXPECT_EQ(getChildNode(leaf, 0), nullptr);
    releaseFileNode(leaf);
    releaseFileNode(root);
}

TEST_F(Handles, ChildOutlivesTheResultAndItsParentHandle) {
    FileNodeHandle* root = getResultRootNode(result);
    FileNodeHandle* sub = getChildNode(root, 1);
    // A second handle for the same folder, which has to keep working after the first one is
    // released.
    FileNodeHandle* again = getChildNode(root, 1);
    releaseResult(result);
    // Without this, TearDown would release the same result twice.
    result = nullptr;
    releaseFileNode(root);
    EXPECT_EQ(std::string(getNodePath(sub)), tree.path("sub"));
    EXPECT_EQ(getNodeSize(sub), 1000u);
    // Taken when the result and the root handle are already gone: sub alone must still be able to
    // reach its children.
    FileNodeHandle* small = getChildNode(sub, 0);
    releaseFileNode(sub);
    EXPECT_EQ(std::string(getNodePath(again)), tree.path("sub"));
    releaseFileNode(again);
    EXPECT_EQ(std::string(getNodePath(small)), tree.path("sub/small"));
    EXPECT_EQ(getNodeSize(small), 1000u);
    releaseFileNode(small);
}

// The root is named by the path it was given, the items below by their own names.
TEST_F(Handles, NamesAreThePathGivenForTheRootAndOwnNamesBelow) {
    // The root's name keeps a trailing slash if it was given one, while the paths below must still
    // have a single separator.
    for (const std::string& given : {tree.root(), tree.root() + "/"}) {
        FolderSizeResult* scanned = calculateFolderSizes(given.c_str(), false, false, false, nullptr);
        ASSERT_NE(scanned, nullptr);
        FileNodeHandle* root = getResultRootNode(scanned);
        EXPECT_EQ(std::string(getNodeName(root)), given);
        FileNodeHandle* sub = getChildNode(root, 1);
        FileNodeHandle* small = getChildNode(sub, 0);
        EXPECT_EQ(std::string(getNodeName(sub)), "sub");
        EXPECT_EQ(std::string(getNodeName(small)), "small");
        EXPECT_EQ(std::string(getNodePath(small)), tree.path("sub/small"));
        for (FileNodeHandle* node : {small, sub, root}) releaseFileNode(node);
        releaseResult(scanned);
    }
    EXPECT_EQ(getNodeName(nullptr), nullptr);
}

// Leaving out the children must not change the sum: 3000 for big plus 1000 for sub/small is 4000
// either way.
TEST_F(Handles, TotalOnlyKeepsTheFullTotal) {
    FolderSizeResult* totalOnly = calculateFolderSizes(tree.root().c_str(), true, false, false, nullptr);
    ASSERT_NE(totalOnly, nullptr);
    FileNodeHandle* full = getResultRootNode(result);
    FileNodeHandle* total = getResultRootNode(totalOnly);
    EXPECT_EQ(getChildrenCount(total), 0);
    EXPECT_EQ(getNodeSize(total), getNodeSize(full));
    EXPECT_EQ(getNodeSize(total), 4000u);
    releaseFileNode(full);
    releaseFileNode(total);
    releaseResult(totalOnly);
}

}  // namespace
