// How one item is weighed: the size rule, the (size, directory) probe, the same-item test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_measurement.h"
#include "scanner.h"
#include "support/child_process.h"
#include "support/stderr_capture.h"
#include "support/temp_tree.h"

namespace {

std::uint64_t allocatedOf(const std::string& path) { return static_cast<std::uint64_t>(lstatOf(path).st_blocks) * 512; }

TEST(SizeRule, ChoosesBetweenAllocatedAndLogicalByTheRootVolumeType) {
    TempTree tree;
    const std::string full = tree.file("full", 5000);
    const std::string sparse = tree.sparseFile("sparse", 1 << 20);
    ASSERT_EQ(lstatOf(sparse).st_blocks, 0) << "the temp volume allocated blocks to a hole";
    const std::uint64_t fullAllocated = allocatedOf(full);
    ASSERT_GT(fullAllocated, 0u);

    struct Case {
        bool useAllocatedSize;
        std::string rootFsType;
        std::string path;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {false, "apfs", full, 5000},
        {false, "apfs", sparse, 1 << 20},
        {true, "ext4", full, fullAllocated},
        {true, "apfs", full, fullAllocated},
        {true, "apfs", sparse, 0},  // these volumes report true zero allocation
        {true, "hfs", sparse, 0},
        {true, "apfsx", sparse, 1 << 20},  // only the exact names count
        {true, "ext4", sparse, 1 << 20},
        {true, "", sparse, 1 << 20},
        {true, "ext4", tree.path("missing"), 0},
    };
    for (const Case& c : cases) {
        Tarvo scanner(true, 1, c.useAllocatedSize, false);
        scanner.rootFsType = c.rootFsType;
        StderrCapture capture;  // the missing path's query line is checked elsewhere
        EXPECT_EQ(scanner.getFileSizeByFsType(c.path), c.expected)
            << c.path << " allocated=" << c.useAllocatedSize << " type=" << c.rootFsType;
    }
}

TEST(SizeRule, FailedAllocationQueryWritesOneLine) {
    TempTree tree;
    const std::string missing = tree.path("missing");
    const std::string line = "getattrlist failed on " + missing + ": No such file or directory";
    {
        StderrCapture capture;
        EXPECT_EQ(getAllocatedSize(missing, DiagnosticSink()), 0u);
        EXPECT_EQ(capture.text(), line + "\n");
    }
    // Given to a callback, the line stays the macOS one, and the value names the call that
    // failed here.
    std::string received;
    const DiagnosticSink callback(
        [](const TarvoDiagnostic* diagnostic, void* into) {
            *static_cast<std::string*>(into) += std::string(diagnostic->path) + " | " + diagnostic->operation + " | " +
                                                std::to_string(diagnostic->errorNumber) + " | " + diagnostic->line;
        },
        &received);
    StderrCapture capture;
    EXPECT_EQ(getAllocatedSize(missing, callback), 0u);
    EXPECT_EQ(received, missing + " | stat | " + std::to_string(ENOENT) + " | " + line);
    EXPECT_EQ(capture.text(), "");
}

TEST(FileInfo, ProbesWithoutFollowingLinks) {
    TempTree tree;
    const std::string file = tree.file("file", 777);
    const std::string folder = tree.folder("folder");
    const std::string link = tree.symlink("link", "folder");
    const std::string linkToBig = tree.symlink("link-to-big", "file");
    Tarvo scanner(true, 1, false, false);
    struct Case {
        std::string path;
        std::pair<std::uint64_t, bool> expected;
    };
    const std::vector<Case> cases = {
        {file, {777, false}},
        {folder, {logicalSize(folder), true}},
        {link, {logicalSize(link), false}},
        {linkToBig, {logicalSize(linkToBig), false}},
        {tree.path("missing"), {0, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(scanner.getFileInfo(c.path), c.expected) << c.path;
    EXPECT_TRUE(scanner.isSymLink(link));
    EXPECT_FALSE(scanner.isSymLink(folder));
    EXPECT_FALSE(scanner.isSymLink(tree.path("missing")));
}

TEST(FileInfo, SymbolicLinkNeverGetsTheAllocatedSize) {
    TempTree tree;
    tree.file("file", 100000);
    const std::string link = tree.symlink("link", "file");
    Tarvo scanner(true, 1, true, false);
    scanner.rootFsType = "apfs";
    EXPECT_EQ(scanner.getFileInfo(link).first, logicalSize(link));
}

TEST(ProcessFile, MakesANodeForEveryPathButACancelledOne) {
    TempTree tree;
    const std::string file = tree.file("file", 42);
    Tarvo scanner(true, 1, false, false);

    auto node = scanner.processFile(file, nullptr);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->path, file);
    EXPECT_EQ(node->name, file);
    EXPECT_EQ(node->size, 42u);
    EXPECT_FALSE(node->isDirectory);

    auto missing = scanner.processFile(tree.path("missing"), nullptr);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size, 0u);
    EXPECT_FALSE(missing->isDirectory);

    CancellationToken token;
    token.cancel();
    EXPECT_FALSE(scanner.processFile(file, &token));
}

TEST(SameItem, ComparesDeviceAndInode) {
    TempTree tree;
    tree.file("a", 1);
    tree.hardLink("b", "a");
    tree.file("c", 1);
    EXPECT_TRUE(is_hard_link(tree.path("a"), tree.path("a"), DiagnosticSink()));
    EXPECT_TRUE(is_hard_link(tree.path("a"), tree.path("b"), DiagnosticSink()));
    EXPECT_FALSE(is_hard_link(tree.path("a"), tree.path("c"), DiagnosticSink()));
}

TEST(SameItem, MissingPathWritesTheStatLine) {
    TempTree tree;
    tree.file("a", 1);
    StderrCapture capture;
    EXPECT_FALSE(is_hard_link(tree.path("a"), tree.path("missing"), DiagnosticSink()));
    EXPECT_EQ(capture.text(), "stat failed: No such file or directory\n");
}

// Two fresh tmpfs volumes number their inodes alike, so the first folder made in each has the
// same inode number; they are still different items. A bind mount is the same item.
TEST(SameItem, EqualInodeNumbersOnTwoVolumesAreDifferentItems) {
    TempTree tree;
    const std::string first = tree.folder("first");
    const std::string second = tree.folder("second");
    const std::string bound = tree.folder("bound");
    ChildSetup setup;
    setup.privateMounts = true;
    setup.beforeDrop = [&] {
        mountTmpfs(first);
        mountTmpfs(second);
        ::mkdir((first + "/x").c_str(), 0755);
        ::mkdir((second + "/x").c_str(), 0755);
        bindMount(first + "/x", bound);
    };
    ChildOutcome outcome = runInChild(setup, [&] {
        std::string answer;
        answer += lstatOf(first + "/x").st_ino == lstatOf(second + "/x").st_ino ? "same-ino " : "";
        answer += is_hard_link(first + "/x", second + "/x", DiagnosticSink()) ? "T" : "F";
        answer += is_hard_link(first + "/x", bound, DiagnosticSink()) ? "T" : "F";
        return answer;
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    if (outcome.result.rfind("same-ino ", 0) != 0) GTEST_SKIP() << "tmpfs numbers inodes globally";
    EXPECT_EQ(outcome.result, "same-ino FT");
}

TEST(FsType, NamesTheVolumeHoldingThePath) {
    TempTree tree;
    const std::string volume = tree.folder("vol with space");
    ChildSetup setup;
    setup.privateMounts = true;
    setup.beforeDrop = [&] {
        mountTmpfs(volume);
        ::mkdir((volume + "/inner").c_str(), 0755);
    };
    ChildOutcome outcome = runInChild(setup, [&] {
        return getFsType(volume + "/inner") + "|" + getFsType(volume) + "|" + getFsType(volume + "/missing");
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    EXPECT_EQ(outcome.result, "tmpfs|tmpfs|");
}

}  // namespace
