// The pool walk (calculateFolderSizesWithOptions) against the task walk (calculateFolderSizes):
// the same tree and the same diagnostic lines for every tree of the walk tests, in every size
// mode and with 1, 2 and 8 threads, on /usr too; its progress, its cancellation and its options.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "folder_size_result.h"
#include "support/child_process.h"
#include "support/stderr_capture.h"
#include "support/temp_tree.h"
#include "support/walk_fixtures.h"
#include "tarvo.h"

namespace fs = std::filesystem;

namespace {

struct Mode {
    bool useAllocatedSize;
    bool countDirectorySize;
};
constexpr Mode kModes[] = {{false, false}, {true, false}, {false, true}, {true, true}};
constexpr unsigned kThreadCounts[] = {1, 2, 8};

std::string modeLabel(const Mode& mode) {
    return std::string("allocated=") + (mode.useAllocatedSize ? "1" : "0") +
           " dirSizes=" + (mode.countDirectorySize ? "1" : "0");
}

// What one scan gave: its tree as text ("none" for no result) and its diagnostic lines, sorted,
// since threads may write them in any order.
struct Scan {
    std::string tree;
    std::string lines;
    bool operator==(const Scan&) const = default;
};

std::string sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

Scan finish(FolderSizeResult* result, const StderrCapture& capture) {
    Scan scan{result != nullptr ? describe(result->rootNode) : "none", sortedLines(capture.text())};
    releaseResult(result);
    return scan;
}

Scan taskWalk(const std::string& path, const Mode& mode, bool totalOnly = false) {
    StderrCapture capture;
    return finish(
        calculateFolderSizes(path.c_str(), totalOnly, mode.useAllocatedSize, mode.countDirectorySize, nullptr),
        capture);
}

FolderSizeOptions optionsFor(const Mode& mode, unsigned threads, bool totalOnly = false,
                             ScanProgress* progress = nullptr) {
    return FolderSizeOptions{sizeof(FolderSizeOptions),
                             totalOnly,
                             mode.useAllocatedSize,
                             mode.countDirectorySize,
                             threads,
                             progress,
                             false,
                             nullptr,
                             nullptr};
}

Scan poolWalk(const std::string& path, const Mode& mode, unsigned threads, bool totalOnly = false) {
    StderrCapture capture;
    const FolderSizeOptions options = optionsFor(mode, threads, totalOnly);
    return finish(calculateFolderSizesWithOptions(path.c_str(), &options, nullptr), capture);
}

// Both walks on path in every mode and thread count; answers the differences, if any.
std::string differences(const std::string& path, const std::string& label) {
    std::string found;
    for (const Mode& mode : kModes) {
        const Scan expected = taskWalk(path, mode);
        for (unsigned threads : kThreadCounts) {
            const Scan actual = poolWalk(path, mode, threads);
            if (actual == expected) continue;
            found += label + " " + modeLabel(mode) + " threads=" + std::to_string(threads) + "\n--- task walk:\n" +
                     expected.tree + expected.lines + "--- pool walk:\n" + actual.tree + actual.lines;
        }
    }
    return found;
}

TEST(PoolWalk, GivesTheTaskWalksTreeAndLinesOnEveryFixtureTree) {
    for (const TreeCase& c : treeCases()) {
        TempTree tree;
        c.build(tree);
        EXPECT_EQ(differences(tree.root(), c.label), "");
        // A trailing "/" and a file as the root take the same roads as in the task walk.
        EXPECT_EQ(differences(tree.root() + "/", c.label + std::string(" (trailing /)")), "");
    }
    TempTree large;
    buildLargeTree(large);
    EXPECT_EQ(differences(large.root(), "large tree"), "");
    EXPECT_EQ(differences(large.path("d0/e0/f/g/x"), "a file as the root"), "");
}

TEST(PoolWalk, TotalOnlyEmptiesTheRootOnlyAsTheTaskWalkDoes) {
    TempTree tree;
    treeCases().back().build(tree);
    for (unsigned threads : kThreadCounts) {
        EXPECT_EQ(poolWalk(tree.root(), kModes[0], threads, true), taskWalk(tree.root(), kModes[0], true));
    }
}

// Unreadable items, seen by a user without root's rights, in a child process.
TEST(PoolWalk, GivesTheTaskWalksTreeAndLinesOnUnreadableItems) {
    TempTree tree;
    tree.file("open/a", 100);
    const std::string closed = tree.folder("closed");
    tree.file("closed/hidden", 5000);
    for (int i = 0; i < 400; ++i) tree.file("big/f" + std::to_string(i), 10);
    for (int i = 0; i < 400; i += 37) ::chmod(tree.path("big/f" + std::to_string(i)).c_str(), 0200);
    ::chmod(closed.c_str(), 0);
    tree.openToEveryone();
    ChildSetup setup;
    setup.asNobody = true;
    ChildOutcome outcome = runInChild(setup, [&] {
        return differences(tree.root(), "unreadable items") + differences(closed, "an unreadable root");
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    EXPECT_EQ(outcome.result, "");
}

TEST(PoolWalk, GivesTheTaskWalksTreeOnAForeignVolumeAndAnAliasOfATopLevelFolder) {
    TempTree tree;
    const std::string volume = tree.folder("scan/vol");
    tree.file("scan/own", 10);
    const std::string alias = tree.folder("data/etc");
    ChildSetup setup;
    setup.privateMounts = true;
    setup.beforeDrop = [&] {
        mountTmpfs(volume);
        ::mkdir((volume + "/inner").c_str(), 0755);
        bindMount("/etc", alias);
    };
    ChildOutcome outcome = runInChild(setup, [&] {
        return differences(tree.path("scan"), "volume below the root") + differences(volume, "a volume as the root") +
               differences(alias, "an alias of /etc");
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    EXPECT_EQ(outcome.result, "");
}

// ThreadSanitizer copies the whole call stack at every lock; the task walk recurses once per
// level, which makes 2,000 levels take minutes there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

TEST(PoolWalk, GivesTheTaskWalksTreeOnDeepChainsAndLongPaths) {
    TempTree tree;
    // Past the deepest level the walk enters: one line, the rest cut off.
    if (!kUnderThreadSanitizer) buildChain(tree.folder("chain"), 2100);
    // Names of 250 bytes pass the system's 4,096-byte path limit within 20 levels; the
    // folders are made relative to each parent.
    const std::string longName(250, 'n');
    int fd = ::open(tree.folder("long").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(::mkdirat(fd, longName.c_str(), 0755), 0);
        const int next = ::openat(fd, longName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    const int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "123", 3), 3);
    ::close(file);
    ::close(fd);
    EXPECT_EQ(differences(tree.root(), "deep chain and long path"), "");
}

// The case the benchmark names: the machine's own /usr. The sanitizers make a walk many times
// slower (bench/README.md), so under them a part of it stands in.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr const char* kSystemTree = "/usr/include";
#else
constexpr const char* kSystemTree = "/usr";
#endif

TEST(PoolWalk, GivesTheTaskWalksTreeOnTheSystemsUsr) {
    ASSERT_TRUE(fs::is_directory(kSystemTree));
    // Packages may be installed meanwhile: a difference counts only when the task walk gives
    // the same tree before and after the pool walks.
    std::string found;
    for (int attempt = 0; attempt < 3; ++attempt) {
        found.clear();
        bool stable = true;
        for (const Mode& mode : kModes) {
            const Scan before = taskWalk(kSystemTree, mode);
            std::string modeFound;
            for (unsigned threads : kThreadCounts) {
                const Scan actual = poolWalk(kSystemTree, mode, threads);
                if (actual.tree != before.tree) {
                    modeFound += modeLabel(mode) + " threads=" + std::to_string(threads) + "\n";
                }
                if (actual.lines != before.lines) modeFound += "lines: " + actual.lines;
            }
            if (!modeFound.empty()) {
                if (taskWalk(kSystemTree, mode) != before) stable = false;
                found += modeFound;
            }
        }
        if (stable) break;
    }
    EXPECT_EQ(found, "") << kSystemTree;
}

std::size_t nodeCount(const FileNode& node) {
    std::size_t count = 1;
    for (const auto& child : node.children) count += nodeCount(*child);
    return count;
}

TEST(PoolWalk, ProgressEndsAtTheTreesItemsAndBytesAndOnlyGrows) {
    TempTree tree;
    buildLargeTree(tree);
    treeCases().back().build(tree);
    tree.symlink("link", "d0");
    for (const Mode& mode : kModes) {
        // A fresh handle each time: a scan starts its handle again from 0.
        ScanProgress* progress = createScanProgress();
        ASSERT_NE(progress, nullptr);
        std::atomic<bool> done{false};
        bool grew = true;
        std::thread reader([&] {
            std::uint64_t lastItems = 0;
            std::uint64_t lastBytes = 0;
            while (!done.load()) {
                std::uint64_t items = 0;
                std::uint64_t bytes = 0;
                getScanProgress(progress, &items, &bytes);
                if (items < lastItems || bytes < lastBytes) grew = false;
                lastItems = items;
                lastBytes = bytes;
            }
        });
        const FolderSizeOptions options = optionsFor(mode, 2, false, progress);
        FolderSizeResult* result = calculateFolderSizesWithOptions(tree.root().c_str(), &options, nullptr);
        done = true;
        reader.join();
        ASSERT_NE(result, nullptr);
        std::uint64_t items = 0;
        std::uint64_t bytes = 0;
        getScanProgress(progress, &items, &bytes);
        EXPECT_EQ(items, nodeCount(*result->rootNode)) << modeLabel(mode);
        EXPECT_EQ(bytes, result->rootNode->size) << modeLabel(mode);
        EXPECT_TRUE(grew) << modeLabel(mode);
        releaseResult(result);
        releaseScanProgress(progress);
    }
    // A file as the root is one item; a handle used before starts again from 0.
    ScanProgress* progress = createScanProgress();
    const FolderSizeOptions options0 = optionsFor(kModes[0], 2, false, progress);
    releaseResult(calculateFolderSizesWithOptions(tree.root().c_str(), &options0, nullptr));
    const FolderSizeOptions options = optionsFor(kModes[0], 2, false, progress);
    releaseResult(calculateFolderSizesWithOptions(tree.path("d0/e0/f/g/x").c_str(), &options, nullptr));
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    getScanProgress(progress, &items, &bytes);
    EXPECT_EQ(items, 1u);
    EXPECT_EQ(bytes, 1u);
    releaseScanProgress(progress);

    // Null handles and out-pointers are harmless.
    getScanProgress(nullptr, &items, &bytes);
    EXPECT_EQ(items + bytes, 0u);
    getScanProgress(nullptr, nullptr, nullptr);
    releaseScanProgress(nullptr);
}

TEST(PoolWalk, OptionsMayBeNullButNotTooSmall) {
    TempTree tree;
    tree.file("a", 10);
    tree.file("sub/b", 20);
    {
        StderrCapture capture;
        FolderSizeResult* result = calculateFolderSizesWithOptions(tree.root().c_str(), nullptr, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(describe(result->rootNode), taskWalk(tree.root(), kModes[0]).tree);
        releaseResult(result);
        EXPECT_EQ(capture.text(), "");
    }
    {
        StderrCapture capture;
        FolderSizeOptions options = optionsFor(kModes[0], 1);
        options.size = 4;
        EXPECT_EQ(calculateFolderSizesWithOptions(tree.root().c_str(), &options, nullptr), nullptr);
        EXPECT_EQ(capture.text(), "Error calculating folder sizes: options of 4 bytes, at least " +
                                      std::to_string(offsetof(FolderSizeOptions, diskUsageRules)) + " expected\n");
    }
    {
        // A caller built against the first version: what follows its struct is not read, so
        // it keeps the classic rules whatever lies there.
        FolderSizeOptions first = optionsFor(kModes[0], 1);
        first.size = offsetof(FolderSizeOptions, diskUsageRules);
        std::memset(&first.diskUsageRules, 1, sizeof first.diskUsageRules);
        FolderSizeResult* result = calculateFolderSizesWithOptions(tree.root().c_str(), &first, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(describe(result->rootNode), taskWalk(tree.root(), kModes[0]).tree);
        EXPECT_FALSE(result->rootNode->hasFacts);
        releaseResult(result);
    }
    {
        // A caller built against a later, larger struct: the fields known here count.
        struct Larger {
            FolderSizeOptions known;
            std::uint64_t later;
        } larger{optionsFor(kModes[0], 1, true), 7};
        larger.known.size = sizeof larger;
        FolderSizeResult* result = calculateFolderSizesWithOptions(tree.root().c_str(), &larger.known, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->rootNode->size, 30u);
        EXPECT_TRUE(result->rootNode->children.empty());
        releaseResult(result);
    }
    for (const char* path : {static_cast<const char*>(nullptr), "/nonexistent/tarvo"}) {
        StderrCapture capture;
        const FolderSizeOptions options = optionsFor(kModes[0], 1);
        EXPECT_EQ(calculateFolderSizesWithOptions(path, &options, nullptr), nullptr);
        EXPECT_EQ(capture.text(), std::string("Error: path does not exist: ") + (path ? path : "null") + "\n");
    }
    // A thread count far beyond the machine's is capped, not tried.
    const FolderSizeOptions many = optionsFor(kModes[0], 1u << 30);
    FolderSizeResult* result = calculateFolderSizesWithOptions(tree.root().c_str(), &many, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->rootNode->size, 30u);
    releaseResult(result);
}

// Cancelled from another thread once a large walk is well under way: no result, and every
// thread of the walk gone. How long the call took after the cancel is printed, not asserted.
TEST(PoolWalk, CancelledFromAnotherThreadGivesNothingAndLeavesNoThread) {
    TempTree tree;
    buildLargeTree(tree);
    for (int i = 0; i < 3000; ++i) tree.file("wide/f" + std::to_string(i), 1);
    // One folder of files only: the listing cut short by the cancel is the walk's last job,
    // and no thread may then wait for more.
    TempTree flat;
    for (int i = 0; i < 8000; ++i) flat.file("f" + std::to_string(i), 1);
    std::thread([] {}).join();  // a sanitizer's own thread, if any, starts now
    const int before = threadCount();
    for (const std::string& root : {tree.root(), flat.root()}) {
        for (unsigned threads : kThreadCounts) {
            CancellationToken* token = createCancellationToken();
            ScanProgress* progress = createScanProgress();
            std::chrono::steady_clock::time_point cancelledAt;
            std::thread canceller([&] {
                std::uint64_t items = 0;
                // Cancel once the walk is well under way, whatever the machine's speed.
                while (items < 1000) {
                    getScanProgress(progress, &items, nullptr);
                    std::this_thread::yield();
                }
                cancelledAt = std::chrono::steady_clock::now();
                cancelToken(token);
            });
            const FolderSizeOptions options = optionsFor(kModes[0], threads, false, progress);
            FolderSizeResult* result = calculateFolderSizesWithOptions(root.c_str(), &options, token);
            const auto returnedAt = std::chrono::steady_clock::now();
            canceller.join();
            // A loaded machine may let the walk end before the cancel comes; a result then
            // stands. A cancel that came first must leave none.
            if (result == nullptr || cancelledAt < returnedAt) {
                EXPECT_EQ(result, nullptr) << root << " threads " << threads;
            }
            releaseResult(result);
            EXPECT_TRUE(threadCountSettlesAt(before)) << threads;
            std::printf("threads %u: returned %.2f ms after the cancel\n", threads,
                        std::chrono::duration<double, std::milli>(returnedAt - cancelledAt).count());
            releaseScanProgress(progress);
            releaseCancellationToken(token);
        }
    }
}

}  // namespace
