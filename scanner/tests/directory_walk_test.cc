// The parallel walk against a plain serial walk written here from lstat alone, on trees built
// for the case at hand.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scanner.h"
#include "support/child_process.h"
#include "support/stderr_capture.h"
#include "support/temp_tree.h"
#include "support/walk_fixtures.h"
#include "tarvo.h"

namespace fs = std::filesystem;

namespace {

// Compares the parallel walk with a single-threaded recursion over lstat: both trees are turned
// into text, so a difference in size, order, path or folder flag shows up as a plain string
// mismatch. Cases that need an unprivileged user or mounts of their own run in a child process,
// which sends its findings back as one string for the parent to check. The remaining tests drive
// the scanner directly to pin down cancelling, scans running at once, very deep nesting and paths
// longer than the system accepts.
struct Settings {
    bool useAllocatedSize = false;
    bool countDirectorySize = false;
};

// Sizes the way the walk must weigh them, computed straight from lstat: logical length, or
// blocks (falling back to the length when no block is allocated, as on any volume not of the
// macOS kinds); links by their own length; folders by their own entry only when asked.
std::uint64_t weigh(const struct stat& status, const Settings& settings) {
    const auto logical = static_cast<std::uint64_t>(status.st_size);
    // Links and folders are weighed by st_size even when allocated sizes are asked for; only other
    // items reach the block count below.
    if (!settings.useAllocatedSize || S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode)) {
        return logical;
    }
    const auto allocated = static_cast<std::uint64_t>(status.st_blocks) * 512;
    // Without the fallback, a 5-byte file with no blocks allocated would weigh 0, and the
    // reference walk would drop it from the tree.
    return allocated > 0 ? allocated : logical;
}

// Starts from the folder's own weight, or 0, and adds each child's finished total on the way back
// up. It follows folders to any depth and onto any volume, so it can only stand as the reference
// for trees where the real walk stops at neither.
std::shared_ptr<FileNode> referenceWalk(const std::string& path, const Settings& settings) {
    const struct stat own = lstatOf(path);
    auto node = std::make_shared<FileNode>(path, path, settings.countDirectorySize ? weigh(own, settings) : 0, true);
    for (const auto& entry : fs::directory_iterator(path)) {
        const std::string child = entry.path().string();
        const struct stat status = lstatOf(child);
        std::shared_ptr<FileNode> childNode;
        if (S_ISLNK(status.st_mode)) {
            // A link is judged readable by its target: a dangling one is an empty leaf.
            const bool live = ::access(child.c_str(), R_OK) == 0;
            // A dangling link stays in the tree with size 0, unlike an empty file, which gets no
            // node at all.
            childNode = std::make_shared<FileNode>(child, child, live ? weigh(status, settings) : 0, false);
        } else if (S_ISDIR(status.st_mode)) {
            childNode = referenceWalk(child, settings);
        } else if (weigh(status, settings) > 0) {
            childNode = std::make_shared<FileNode>(child, child, weigh(status, settings), false);
        }
        // Still null for a file that weighs nothing. An empty folder does have a node by now, so
        // it is kept even at size 0.
        if (childNode) {
            node->size += childNode->size;
            node->children.push_back(childNode);
        }
    }
    // Largest first, with equal sizes ordered by path. Directory order is arbitrary, so without
    // the tie-break two siblings of 10 bytes could swap places and the text comparison would fail
    // at random.
    std::sort(node->children.begin(), node->children.end(),
              [](const auto& a, const auto& b) { return a->size != b->size ? a->size > b->size : a->path < b->path; });
    return node;
}

// Each call makes a scanner of its own, so visited folders and running tasks never carry over from
// one walk to the next. The returned node keeps its tree alive after that scanner is gone.
std::shared_ptr<FileNode> walk(const std::string& path, const Settings& settings, int taskLimit,
                               bool totalOnly = false) {
    Tarvo scanner(true, taskLimit, settings.useAllocatedSize, settings.countDirectorySize);
    return scanner.calculateFolderSizes(path, totalOnly, nullptr).rootNode;
}

TEST(Walk, MatchesTheSerialReferenceOnEveryTree) {
    for (const TreeCase& c : treeCases()) {
        TempTree tree;
        c.build(tree);
        const std::string root = tree.root();
        for (Settings settings :
             {Settings{false, false}, Settings{true, false}, Settings{false, true}, Settings{true, true}}) {
            // The reference doesn't depend on the task limit, so it is built once per setting and
            // compared with three walks: twelve walks for each tree.
            const std::string expected = describe(referenceWalk(root, settings));
            for (int taskLimit : {1, 2, 8}) {
                // A fresh capture for each walk, opened after the reference is done, so the text
                // checked below holds this walk's lines alone.
                StderrCapture capture;
                const std::string actual = describe(walk(root, settings, taskLimit));
                EXPECT_EQ(actual, expected) << c.label << " allocated=" << settings.useAllocatedSize
                                            << " dirSizes=" << settings.countDirectorySize << " tasks=" << taskLimit;
                EXPECT_EQ(capture.text(), replaceRoot(c.expectedStderr, root)) << c.label;
            }
        }
    }
}

TEST(Walk, TotalOnlyEmptiesTheRootOnly) {
    TempTree tree;
    tree.file("a", 10);
    tree.file("sub/b", 20);
    tree.file("sub/c", 30);
    auto full = walk(tree.root(), {}, 2);
    auto totalOnly = walk(tree.root(), {}, 2, true);
    ASSERT_TRUE(full && totalOnly);
    EXPECT_EQ(totalOnly->size, 60u);
    EXPECT_EQ(totalOnly->size, full->size);
    EXPECT_TRUE(totalOnly->children.empty());

    // Below the root, totalOnly never applies.
    Tarvo scanner(true, 2, false, false);
    auto sub = scanner.processDirectoryParallel(tree.root(), 0, false, nullptr);
    ASSERT_EQ(sub->children.size(), 2u);
    // sub weighs 50 and a weighs 10, so index 0 is sub, and its two files must still be there.
    EXPECT_EQ(sub->children[0]->children.size(), 2u);
}

TEST(Walk, TheCInterfaceGivesTheSameTree) {
    TempTree tree;
    treeCases().back().build(tree);
    FolderSizeResult* result = calculateFolderSizes(tree.root().c_str(), false, false, false, nullptr);
    ASSERT_NE(result, nullptr);
    // A lambda can't call itself by name while its type is being deduced, so it is held in a
    // std::function that it captures by reference.
    std::function<std::string(const FileNodeHandle*, int)> describeHandle = [&](const FileNodeHandle* node, int depth) {
        // This has to match the text of describe() byte for byte: two spaces per level, the path,
        // the size, and a D for folders.
        std::string out = std::string(static_cast<std::size_t>(depth) * 2, ' ') + getNodePath(node) + " " +
                          std::to_string(getNodeSize(node)) + (isNodeDirectory(node) ? " D" : "") + "\n";
        for (int i = 0; i < getChildrenCount(node); ++i) {
            FileNodeHandle* child = getChildNode(node, i);
            out += describeHandle(child, depth + 1);
            // Released only once its whole subtree has been described. The root handle is not
            // released in here but by the code that asked for it.
            releaseFileNode(child);
        }
        return out;
    };
    FileNodeHandle* root = getResultRootNode(result);
    EXPECT_EQ(describeHandle(root, 0), describe(referenceWalk(tree.root(), {})));
    releaseFileNode(root);
    releaseResult(result);
}

TEST(Walk, TrailingSlashRootJoinsNamesWithOneSeparator) {
    TempTree tree;
    tree.file("a", 10);
    auto node = walk(tree.root() + "/", {}, 1);
    ASSERT_TRUE(node);
    // The root keeps the path exactly as given, slash included, while its child must read root/a
    // and not root//a.
    EXPECT_EQ(node->path, tree.root() + "/");
    ASSERT_EQ(node->children.size(), 1u);
    EXPECT_EQ(node->children[0]->path, tree.root() + "/a");
}

TEST(Walk, UnreadableFoldersAsAnUnprivilegedUser) {
    TempTree tree;
    tree.file("open/a", 100);
    const std::string closed = tree.folder("closed");
    tree.file("closed/hidden", 5000);
    ::chmod(closed.c_str(), 0);
    tree.openToEveryone();
    ChildSetup setup;
    // Root passes permission checks whatever the mode bits say, so the closed folder would be
    // readable without this.
    setup.asNobody = true;

    // Met below the root, the closed folder becomes a leaf of size 0 without the folder mark, and
    // its hidden 5000 bytes stay out of the total of 100.
    ChildOutcome sub = runInChild(setup, [&] { return describe(walk(tree.root(), {}, 2)); });
    ASSERT_TRUE(sub.ok) << sub.stderrText;
    EXPECT_EQ(sub.result, tree.root() + " 100 D\n  " + tree.path("open") + " 100 D\n    " + tree.path("open/a") +
                              " 100\n  " + closed + " 0\n");
    EXPECT_EQ(sub.stderrText, "[access error] " + closed + " : Permission denied\n");

    // The same folder given as the root does keep its folder mark, with size 0 and the same line
    // on stderr.
    ChildOutcome root = runInChild(setup, [&] { return describe(walk(closed, {}, 2)); });
    ASSERT_TRUE(root.ok) << root.stderrText;
    EXPECT_EQ(root.result, closed + " 0 D\n");
    EXPECT_EQ(root.stderrText, "[access error] " + closed + " : Permission denied\n");
}

TEST(Walk, UnreadableEntriesOfALargeFolderAsAnUnprivilegedUser) {
    TempTree tree;
    for (int i = 0; i < 400; ++i) tree.file("big/f" + std::to_string(i), 10);
    std::vector<std::string> closed;
    // Steps of 37 from 0 to 370 pick 11 files, spread out so that they don't all sit together in
    // the folder. Mode 0200 leaves them writable but not readable.
    for (int i = 0; i < 400; i += 37) {
        closed.push_back(tree.path("big/f" + std::to_string(i)));
        ::chmod(closed.back().c_str(), 0200);
    }
    tree.openToEveryone();
    ChildSetup setup;
    setup.asNobody = true;
    ChildOutcome outcome = runInChild(setup, [&] {
        auto root = walk(tree.root(), {}, 2);
        std::string zeroLeaves;
        for (const auto& child : root->children[0]->children) {
            // An unreadable file is kept as a leaf of size 0, so exactly the closed files should
            // be gathered here.
            if (child->size == 0 && !child->isDirectory) zeroLeaves += child->path + "\n";
        }
        return std::to_string(root->size) + "\n" + zeroLeaves;
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    // 389 readable files of 10 bytes each give 3890.
    std::string expected = std::to_string((400 - closed.size()) * 10) + "\n";
    std::vector<std::string> sorted = closed;
    // The files were gathered in number order, but equal sizes are ordered by path as text, which
    // puts f111 before f37.
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& path : sorted) expected += path + "\n";
    EXPECT_EQ(outcome.result, expected);
    // One line per unreadable file, in whatever order the threads wrote them.
    for (const std::string& path : closed) {
        EXPECT_NE(outcome.stderrText.find("[access error] " + path + " : Permission denied\n"), std::string::npos)
            << path;
    }
    // The searches above show that each expected line is there; the count of line ends shows that
    // nothing else was written.
    EXPECT_EQ(std::count(outcome.stderrText.begin(), outcome.stderrText.end(), '\n'), static_cast<long>(closed.size()));
}

TEST(Walk, ForeignVolumeBelowTheRootIsAChildlessFolder) {
    TempTree tree;
    const std::string volume = tree.folder("scan/vol");
    tree.file("scan/own", 10);
    ChildSetup setup;
    setup.privateMounts = true;
    // The files are made after the mount, because a mount hides whatever the folder held before.
    setup.beforeDrop = [&] {
        mountTmpfs(volume);
        ::mkdir((volume + "/inner").c_str(), 0755);
        int fd = ::open((volume + "/inner/data").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0 && ::write(fd, "12345", 5) == 5) ::close(fd);
    };
    ChildOutcome outcome = runInChild(setup, [&] {
        // Three starting points: above the volume, where it counts as 0 and shows no children,
        // then the volume itself and a folder inside it, where the 5 bytes are counted. What stops
        // the walk is crossing onto another volume, not the kind of volume.
        return describe(walk(tree.path("scan"), {}, 2)) + "--\n" + describe(walk(volume, {}, 2)) + "--\n" +
               describe(walk(volume + "/inner", {}, 2));
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    const std::string scan = tree.path("scan");
    EXPECT_EQ(outcome.result, scan + " 10 D\n  " + scan + "/own 10\n  " + volume + " 0 D\n" + "--\n" + volume +
                                  " 5 D\n  " + volume + "/inner 5 D\n    " + volume + "/inner/data 5\n" + "--\n" +
                                  volume + "/inner 5 D\n  " + volume + "/inner/data 5\n");
}

TEST(Walk, FolderThatIsTheSameItemAsOneUnderTheRootGivesNoResult) {
    // Any top-level folder will do; a bind mount makes it reachable under a second name.
    std::string topLevel;
    for (const char* candidate : {"/usr", "/etc", "/var", "/opt"}) {
        // A candidate that is itself a link is passed over, since the item under "/" would then be
        // the link and not the folder that gets bound.
        if (fs::is_directory(candidate) && !fs::is_symlink(candidate)) {
            topLevel = candidate;
            break;
        }
    }
    ASSERT_FALSE(topLevel.empty());
    TempTree tree;
    // With /usr picked, this is data/usr under the temporary root.
    const std::string alias = tree.folder("data" + topLevel);
    ChildSetup setup;
    setup.privateMounts = true;
    // A bind mount shows the same device and inode number under the second path, so only the path
    // tells the two apart.
    setup.beforeDrop = [&] { bindMount(topLevel, alias); };
    ChildOutcome outcome = runInChild(setup, [&] {
        FolderSizeResult* result = calculateFolderSizes(alias.c_str(), true, false, false, nullptr);
        // A pointer means nothing outside the child process, so the outcome travels back as a
        // word.
        std::string answer = result == nullptr ? "none" : "result";
        releaseResult(result);
        return answer;
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    EXPECT_EQ(outcome.result, "none");
    EXPECT_EQ(outcome.stderrText, "");
}

// A folder on another volume may carry the inode number of an item under "/" (a fresh tmpfs
// numbers its first folder 2, as ext4 numbers "/"); it is still scanned.
TEST(Walk, EqualInodeNumberOnAnotherVolumeIsScanned) {
    TempTree tree;
    const std::string volume = tree.folder("vol");
    ChildSetup setup;
    setup.privateMounts = true;
    setup.beforeDrop = [&] {
        mountTmpfs(volume);
        ::mkdir((volume + "/a").c_str(), 0755);
    };
    ChildOutcome outcome = runInChild(setup, [&] {
        // Looked up inside the child, the only place where the mount can be seen.
        const bool sameNumber = lstatOf(volume + "/a").st_ino == lstatOf("/").st_ino;
        FolderSizeResult* result = calculateFolderSizes((volume + "/a/").c_str(), false, false, false, nullptr);
        std::string answer = std::string(sameNumber ? "same-ino " : "") + (result == nullptr ? "none" : "result");
        releaseResult(result);
        return answer;
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    // The search is limited to position 0, which makes it a test for the prefix. If the two inode
    // numbers differ, a result would prove nothing, so the test is skipped instead of passed.
    if (outcome.result.rfind("same-ino ", 0) != 0) GTEST_SKIP() << "no inode number in common";
    EXPECT_EQ(outcome.result, "same-ino result");
}

TEST(Walk, CancelledFromAnotherThreadGivesNothingAndLeavesNoThread) {
    TempTree tree;
    buildLargeTree(tree);
    // A sanitizer runtime may add a thread of its own with the first thread; let it now.
    std::thread([] {}).join();
    // Counted after the warm-up thread has been joined, so that only threads the walk leaves
    // behind can raise the number.
    const int before = threadCount();
    Tarvo scanner(true, 2, false, false);
    CancellationToken token;
    std::thread canceller([&] {
        // Cancel once the walk is well under way, whatever the machine's speed.
        for (;;) {
            {
                // The walking threads add to this set while it is read here, so the size may only
                // be taken under their mutex.
                std::lock_guard lock(scanner.visitedMutex);
                // The tree must hold well over 50 folders: with fewer this loop would never end,
                // and with barely more the walk could finish before the cancel reaches it.
                if (scanner.visitedDirectories.size() >= 50) break;
            }
            std::this_thread::yield();
        }
        token.cancel();
    });
    FolderSizeResult result = scanner.calculateFolderSizes(tree.root(), false, &token);
    // The canceller uses the scanner and the token by reference, so it has to end before either
    // goes out of scope.
    canceller.join();
    // A cancelled walk gives no partial tree and a time of zero, and its count of running tasks
    // must be back at 0 by the time the call returns.
    EXPECT_FALSE(result.rootNode);
    EXPECT_EQ(result.elapsedTimeMs, 0.0);
    EXPECT_EQ(scanner.activeTasks.load(), 0);
    EXPECT_TRUE(threadCountSettlesAt(before));
}

TEST(Walk, TwoScansAtOnceGiveTheSameTree) {
    TempTree tree;
    buildLargeTree(tree);
    std::string first;
    std::string second;
    std::thread other([&] { first = describe(walk(tree.root(), {}, 2)); });
    second = describe(walk(tree.root(), {}, 2));
    // first is written by the other thread and may only be read after this join.
    other.join();
    EXPECT_EQ(first, second);
    // Agreeing with each other isn't enough, as both walks could be wrong in the same way; the
    // serial reference settles it.
    EXPECT_EQ(first, describe(referenceWalk(tree.root(), {})));
}

// ThreadSanitizer copies the whole call stack at every lock and allocation, which makes a
// 2,000-level walk take minutes; these tests are about stack room, not races.
#if defined(__SANITIZE_THREAD__)
#define SKIP_DEEP_CHAIN_UNDER_TSAN() GTEST_SKIP() << "deep chains are not run under ThreadSanitizer"
#else
// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would not end the test.
#define SKIP_DEEP_CHAIN_UNDER_TSAN() (void)0
#endif

TEST(Walk, ChainOf2000FoldersOnTaskThreadsAndOnTheCallingThread) {
    SKIP_DEEP_CHAIN_UNDER_TSAN();
    TempTree tree;
    // 2000 levels stay under the walk's limit of 2048, so the whole chain must be measured.
    buildChain(tree.root(), 2000);
    for (bool onCallingThread : {false, true}) {
        Tarvo scanner(true, 2, false, false);
        // The recursion then runs entirely on the calling thread, whose stack must hold all 2000
        // levels.
        if (onCallingThread) scanner.parallelDepthLimit = 0;  // no task is ever started
        auto root = scanner.calculateFolderSizes(tree.root(), false, nullptr).rootNode;
        ASSERT_TRUE(root) << onCallingThread;
        // The bytes lie at the bottom of the chain, so a total of 7 shows that the last level was
        // reached.
        EXPECT_EQ(root->size, 7u) << onCallingThread;
    }
}

TEST(Walk, NestingPastTheDeepestLevelIsReportedNotFatal) {
    SKIP_DEEP_CHAIN_UNDER_TSAN();
    TempTree tree;
    buildChain(tree.root(), 2100);
    StderrCapture capture;
    auto root = walk(tree.root(), {}, 2);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->size, 0u);  // the leaf lies below the cut
    std::string tooDeep = tree.root();
    // The root counts as level 0 and level 2048 is still allowed, so the folder named in the line
    // is the one 2049 steps down. Nothing below it is visited, which is why a chain of 2100 gives
    // one line and not 52.
    for (int level = 0; level < 2049; ++level) tooDeep += "/d";
    EXPECT_EQ(capture.text(),
              "Error processing directory: folders nested more than 2048 levels "
              "deep [" +
                  tooDeep + "]\n");
}

// Names of 250 bytes make a path pass the system's 4,096-byte limit within 20 levels.
TEST(Walk, ItemsBelowAPathLongerThanTheSystemLimitAreMeasured) {
    TempTree tree;
    const std::string longName(250, 'n');
    // Each folder is made and opened relative to its parent's descriptor, because the system would
    // refuse the full path once it grows too long.
    int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
    std::string expectedLeaf = tree.root();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(::mkdirat(fd, longName.c_str(), 0755), 0);
        int next = ::openat(fd, longName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        expectedLeaf += "/" + longName;
    }
    int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "123", 3), 3);
    ::close(file);
    ::close(fd);
    expectedLeaf += "/leaf";
    // Guards the premise: 20 names of 250 bytes with their slashes make 5020 bytes before the root
    // and the leaf are added.
    ASSERT_GT(expectedLeaf.size(), 4096u);

    StderrCapture capture;
    auto root = walk(tree.root(), {}, 2);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->size, 3u);
    // Each folder has a single child, so following the first one leads to the leaf. The plain
    // pointer stays valid because root holds the whole tree.
    const FileNode* node = root.get();
    while (!node->children.empty()) node = node->children[0].get();
    // The path is reported in full even though no system call would accept it as one string.
    EXPECT_EQ(node->path, expectedLeaf);
    EXPECT_EQ(capture.text(), "");
}

}  // namespace
