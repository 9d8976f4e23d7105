// Which folders a scan enters: firmlinked duplicates, foreign volumes, unreadable items.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compact_tree/compact_tree.h"
#include "pool_walk/pool_walk.h"
#include "scanner.h"
#include "scope_rules.h"
#include "support/child_process.h"
#include "support/stderr_capture.h"
#include "support/temp_tree.h"

namespace {

TEST(PathRules, StartsWithNormalizeAndFirmlinks) {
    EXPECT_TRUE(startsWith("anything", ""));
    EXPECT_TRUE(startsWith("", ""));
    EXPECT_FALSE(startsWith("ab", "abc"));
    EXPECT_TRUE(startsWith("abc", "ab"));
    EXPECT_FALSE(
        startsWith("\xff"
                   "a",
                   "\xfe"));

    struct Normalized {
        std::string in;
        std::string out;
    };
    for (const Normalized& c : std::vector<Normalized>{{"\\Users\\user1/", "/Users/user1"},
                                                       {"///", "/"},
                                                       {"/", "/"},
                                                       {"", ""},
                                                       {"a//b/", "a//b"},
                                                       {"/a/./../b", "/a/./../b"}}) {
        EXPECT_EQ(normalizePath(c.in), c.out) << c.in;
    }

    Tarvo scanner(true, 1, false, false);
    struct Covered {
        std::string path;
        bool covered;
    };
    for (const Covered& c : std::vector<Covered>{
             {"/System/Volumes/Data/Applications", true},
             {"/System/Volumes/Data/Users", true},
             {"/System/Volumes/Data/Users/user1", true},
             {"/System/Volumes/Data/usr/local/bin", true},
             {"/System/Volumes/Data/Users/", true},
             {"\\System\\Volumes\\Data\\Library", true},
             {"/System/Volumes/Data", false},
             {"/System/Volumes/Data/", false},
             {"/System/Volumes/Data/usr/share", false},
             {"/System/Volumes/Data/Users2", false},
             {"/System/Volumes/DataX/Users", false},
             {"/Users", false},
         }) {
        EXPECT_EQ(scanner.isCoveredByFirmlink(c.path), c.covered) << c.path;
    }
}

TEST(PathRules, MountPointsAndTheirSubPaths) {
    Tarvo scanner(true, 1, false, false);
    scanner.mountPoints = {"/Volumes/Stick"};
    EXPECT_TRUE(scanner.isMountPoint("/Volumes/Stick"));
    EXPECT_FALSE(scanner.isMountPoint("/Volumes/Stick/"));
    EXPECT_TRUE(scanner.isSubPathOfMountPoint("/Volumes/Stick/a"));
    EXPECT_FALSE(scanner.isSubPathOfMountPoint("/Volumes/Stick"));
    EXPECT_FALSE(scanner.isSubPathOfMountPoint("/Volumes/StickX"));
    EXPECT_FALSE(scanner.isSubPathOfMountPoint(""));
}

// Each scenario is one scan: the first path is the root's check, the rest are folders met
// below it. Paths that do not exist have no device, so only the rules decide.
TEST(ShouldSkip, FollowsTheRulesInOrder) {
    struct Step {
        std::string path;
        bool skip;
    };
    struct Scenario {
        const char* label;
        std::unordered_set<std::string> mountPoints;
        std::vector<Step> steps;
        std::string expectedScanRoot;
    };
    const std::vector<Scenario> scenarios = {
        {"scan of /",
         {"/Volumes/Stick", "/Volumes/Share"},
         {{"/", false},
          {"/System/Volumes/Data", false},
          {"/System/Volumes/Data/Users", true},
          {"/Volumes/Stick", true},
          {"/Volumes/Share", true},
          {"/Volumes/Second", false},
          {"/Volumes/Stick/deep", true}},
         "/"},
        {"scan of a mount point",
         {"/Volumes/Stick"},
         {{"/Volumes/Stick", false}, {"/Volumes/Stick/sub", false}},
         "/Volumes/Stick"},
        {"share inside the scanned folder",
         {"/Users/user1/Share"},
         {{"/Users/user1", false}, {"/Users/user1/Share", true}, {"/Users/user1/Docs", false}},
         "/Users/user1"},
        {"firmlinked root is skipped before it is recorded", {}, {{"/System/Volumes/Data/Users/user1", true}}, ""},
        {"mount point outside the scanned tree is not skipped",
         {"/elsewhere"},
         {{"/scan", false}, {"/elsewhere", false}, {"/elsewhere/x", true}},
         "/scan"},
    };
    for (const Scenario& s : scenarios) {
        Tarvo scanner(true, 1, false, false);
        scanner.mountPoints = s.mountPoints;
        for (const Step& step : s.steps) {
            EXPECT_EQ(scanner.shouldSkipDirectory(step.path), step.skip) << s.label << ": " << step.path;
            scanner.visitedDirectories.insert(step.path);  // as the walk does once entered
        }
        EXPECT_EQ(scanner.scanRoot, s.expectedScanRoot) << s.label;
    }
}

TEST(ShouldSkip, SameDeviceAsTheRootIsEnteredBelowAMountPoint) {
    TempTree tree;
    const std::string inner = tree.folder("mnt/inner");
    Tarvo scanner(true, 1, false, false);
    scanner.mountPoints = {tree.path("mnt")};
    EXPECT_FALSE(scanner.shouldSkipDirectory(tree.root()));
    scanner.visitedDirectories.insert(tree.root());
    EXPECT_FALSE(scanner.shouldSkipDirectory(inner));  // same device as the root
    EXPECT_TRUE(scanner.shouldSkipDirectory(tree.path("mnt")));
}

// Under du's rules, a folder on another file system that the scanner's mount table does not
// list (a btrfs subvolume, or a mount made during the scan) stays out by its device: flagged,
// weighing nothing. Here a tmpfs mounted after the scanner read its table; the scan starts at
// a mount point, so no mount point listed between the root and the folder rules it out by path.
TEST(DiskUsageScope, AFileSystemTheMountTableDoesNotListStaysOutByItsDevice) {
    TempTree tree;
    const std::string root = tree.folder("root");
    const ChildOutcome outcome = runInChild({.asNobody = false, .privateMounts = true, .beforeDrop = {}}, [&] {
        mountTmpfs(root);
        std::filesystem::create_directory(root + "/other");
        std::ofstream(root + "/kept") << std::string(5000, 'k');
        Tarvo scanner(true, 2, true, false);  // reads the mount table: root is listed, other not
        scanner.diskUsageRules = true;
        mountTmpfs(root + "/other");
        std::ofstream(root + "/other/big") << std::string(100'000, 'x');

        // The walk of calculateFolderSizesWithOptions with diskUsageRules.
        CompactTree compact(true);
        const FolderSizeResult result = scanner.calculateFolderSizesWith(
            root, nullptr, [&] { return PoolWalk(scanner, 2, nullptr, nullptr, &compact).walk(root, false); });
        if (!result.rootNode) return std::string("no tree");
        compact.adoptRoot(*result.rootNode);
        const CompactNode& top = *compact.root();
        std::ostringstream found;
        for (const CompactNode& child : CompactTree::childrenOf(top)) {
            const FileNodeFacts facts = compact.factsOf(child, CompactTree::detailsOf(top));
            found << CompactTree::nameOf(child) << " " << facts.flags << " " << facts.diskUsage << " "
                  << facts.apparentSize << "\n";
        }
        found << "total " << compact.factsOf(top, nullptr).diskUsage << "\n";

        const auto diskOf = [](const std::string& path) {
            return static_cast<std::uint64_t>(lstatOf(path).st_blocks) * 512u;
        };
        std::ostringstream expected;
        expected << "kept " << TARVO_NODE_MEASURED << " " << diskOf(root + "/kept") << " 5000\n"
                 << "other " << (TARVO_NODE_MEASURED | TARVO_NODE_FOLDER | TARVO_NODE_OTHER_FILE_SYSTEM) << " 0 0\n"
                 << "total " << diskOf(root) + diskOf(root + "/kept") << "\n";
        return found.str() == expected.str() ? std::string() : found.str() + "instead of\n" + expected.str();
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    EXPECT_EQ(outcome.result, "");
    EXPECT_EQ(outcome.stderrText, "");
}

TEST(AccessPermission, UnreadableItemWritesOneLine) {
    TempTree tree;
    const std::string secret = tree.file("secret", 10);
    const std::string open = tree.file("open", 10);
    ::chmod(secret.c_str(), 0200);
    tree.openToEveryone();
    ChildSetup setup;
    setup.asNobody = true;
    ChildOutcome outcome = runInChild(setup, [&] {
        Tarvo scanner(true, 1, false, false);
        return std::string(scanner.hasAccessPermission(secret) ? "T" : "F") +
               (scanner.hasAccessPermission(open) ? "T" : "F");
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    EXPECT_EQ(outcome.result, "FT");
    EXPECT_EQ(outcome.stderrText, "[access error] " + secret + " : Permission denied\n");
}

TEST(AccessPermission, DanglingLinkIsUnreadable) {
    TempTree tree;
    const std::string link = tree.symlink("dangling", "nowhere");
    Tarvo scanner(true, 1, false, false);
    StderrCapture capture;
    EXPECT_FALSE(scanner.hasAccessPermission(link));
    EXPECT_EQ(capture.text(), "[access error] " + link + " : No such file or directory\n");
}

}  // namespace
