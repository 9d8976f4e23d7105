// Scans with disk-usage rules through the C interface: the facts of every kind of item, each
// inode once in every folder's total, the same tree whatever the thread count, unreadable
// folders, other file systems, and getNodeFacts's size protocol.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/stderr_capture.h"
#include "support/temp_tree.h"
#include "tarvo.h"

namespace {

constexpr unsigned kThreadCounts[] = {1, 2, 3, 8};

FolderSizeResult* diskUsageScan(const std::string& path, bool allocated = true, unsigned threads = 2,
                                bool totalOnly = false) {
    FolderSizeOptions options{};
    options.size = sizeof options;
    options.useAllocatedSize = allocated;
    options.threadCount = threads;
    options.totalOnly = totalOnly;
    options.diskUsageRules = true;
    return calculateFolderSizesWithOptions(path.c_str(), &options, nullptr);
}

FileNodeFacts factsOf(const FileNodeHandle* node) {
    FileNodeFacts facts{};
    facts.size = sizeof facts;
    EXPECT_TRUE(getNodeFacts(node, &facts));
    return facts;
}

std::string nameOf(const FileNodeHandle* node) {
    const std::string path = getNodePath(node);
    return path.substr(path.rfind('/') + 1);
}

// Every node as one line: path below the root, shown size, both sizes, items and flags.
void describeInto(const FileNodeHandle* node, const std::string& at, std::string& out) {
    const FileNodeFacts f = factsOf(node);
    std::ostringstream line;
    line << at << " " << getNodeSize(node) << " a=" << f.apparentSize << " d=" << f.diskUsage
         << " items=" << f.itemCount << " flags=" << f.flags << "\n";
    out += line.str();
    for (int32_t i = 0; i < getChildrenCount(node); ++i) {
        FileNodeHandle* child = getChildNode(node, i);
        describeInto(child, at + "/" + nameOf(child), out);
        releaseFileNode(child);
    }
}

std::string describe(FolderSizeResult* result) {
    std::string out;
    FileNodeHandle* root = getResultRootNode(result);
    if (root != nullptr) describeInto(root, ".", out);
    releaseFileNode(root);
    return out;
}

// One scan described, its result released.
std::string describeScan(const std::string& path, bool allocated, unsigned threads) {
    FolderSizeResult* result = diskUsageScan(path, allocated, threads);
    std::string text = describe(result);
    releaseResult(result);
    return text;
}

// The facts of each node below root by its path relative to root ("." for root).
std::map<std::string, FileNodeFacts> factsByPath(FolderSizeResult* result) {
    std::map<std::string, FileNodeFacts> all;
    std::vector<std::pair<FileNodeHandle*, std::string>> open{{getResultRootNode(result), "."}};
    while (!open.empty()) {
        auto [node, at] = open.back();
        open.pop_back();
        all[at] = factsOf(node);
        for (int32_t i = 0; i < getChildrenCount(node); ++i) {
            FileNodeHandle* child = getChildNode(node, i);
            open.emplace_back(child, (at == "." ? "" : at + "/") + nameOf(child));
        }
        releaseFileNode(node);
    }
    return all;
}

std::uint64_t diskOf(const std::string& path) { return static_cast<std::uint64_t>(lstatOf(path).st_blocks) * 512u; }

TEST(DiskUsageRules, EveryKindOfItemIsInTheTreeWithItsOwnSizesAndFlags) {
    TempTree tree;
    tree.file("file", 3000);
    tree.file("empty", 0);
    tree.sparseFile("sparse", 8u << 20);
    tree.folder("folder");
    tree.symlink("link", "file");
    tree.symlink("dangling", "nowhere");
    tree.fifo("pipe");
    tree.file("linked", 5000);
    tree.hardLink("linked-again", "linked");
    const struct {
        const char* name;
        std::uint32_t flags;
    } cases[] = {
        {"file", 0},
        {"empty", 0},
        {"sparse", 0},
        {"folder", TARVO_NODE_FOLDER},
        {"link", TARVO_NODE_SYMLINK},
        {"dangling", TARVO_NODE_SYMLINK},
        {"pipe", TARVO_NODE_SPECIAL},
        {"linked", TARVO_NODE_HARD_LINK},
        {"linked-again", TARVO_NODE_HARD_LINK},
    };
    StderrCapture capture;
    FolderSizeResult* result = diskUsageScan(tree.root());
    ASSERT_NE(result, nullptr);
    const auto all = factsByPath(result);
    releaseResult(result);
    EXPECT_EQ(capture.text(), "");  // a dangling link is no error
    EXPECT_EQ(all.size(), std::size(cases) + 1);
    for (const auto& c : cases) {
        ASSERT_TRUE(all.count(c.name)) << c.name;
        const FileNodeFacts& f = all.at(c.name);
        const struct stat status = lstatOf(tree.path(c.name));
        EXPECT_EQ(f.flags, TARVO_NODE_MEASURED | c.flags) << c.name;
        EXPECT_EQ(f.ownApparentSize, static_cast<std::uint64_t>(status.st_size)) << c.name;
        EXPECT_EQ(f.ownDiskUsage, diskOf(tree.path(c.name))) << c.name;
        EXPECT_EQ(f.apparentSize, f.ownApparentSize) << c.name;
        EXPECT_EQ(f.diskUsage, f.ownDiskUsage) << c.name;
        EXPECT_EQ(f.nodeSize, f.diskUsage) << c.name;
        EXPECT_EQ(f.modifiedTime, static_cast<std::int64_t>(status.st_mtime)) << c.name;
        EXPECT_EQ(f.linkCount, static_cast<std::uint64_t>(status.st_nlink)) << c.name;
        EXPECT_EQ(f.itemCount, 0u) << c.name;
    }
    EXPECT_EQ(all.at("sparse").diskUsage, 0u);  // a fully sparse file frees nothing
    const FileNodeFacts& root = all.at(".");
    EXPECT_EQ(root.itemCount, std::size(cases));
    EXPECT_EQ(root.flags, TARVO_NODE_MEASURED | TARVO_NODE_FOLDER);
    // The root counts itself, and the hard-linked file once.
    std::uint64_t apparent = root.ownApparentSize;
    for (const auto& c : cases) {
        if (std::string(c.name) != "linked-again") apparent += all.at(c.name).ownApparentSize;
    }
    EXPECT_EQ(root.apparentSize, apparent);
}

// root/{x/{f, g}, y/{h}, z/{k}}: f, g and h are one inode, k has a link outside the tree.
TEST(DiskUsageRules, EachInodeCountsOnceInEveryFolderTotalWhateverTheThreadCount) {
    TempTree tree;
    tree.file("outside/k-elsewhere", 7000);
    tree.file("root/x/f", 40'000);
    tree.hardLink("root/x/g", "root/x/f");
    tree.hardLink("root/y/h", "root/x/f");
    tree.hardLink("root/z/k", "outside/k-elsewhere");
    const std::uint64_t folder = diskOf(tree.path("root"));
    const std::uint64_t f = diskOf(tree.path("root/x/f"));
    const std::uint64_t k = diskOf(tree.path("root/z/k"));
    const std::string expected = describeScan(tree.path("root"), true, 1);
    for (const unsigned threads : kThreadCounts) {
        for (int round = 0; round < 3; ++round) {
            FolderSizeResult* result = diskUsageScan(tree.path("root"), true, threads);
            ASSERT_NE(result, nullptr);
            const auto all = factsByPath(result);
            EXPECT_EQ(describe(result), expected) << threads;
            releaseResult(result);
            EXPECT_EQ(all.at("x").diskUsage, folder + f);
            EXPECT_EQ(all.at("y").diskUsage, folder + f);
            EXPECT_EQ(all.at("z").diskUsage, folder + k);
            EXPECT_EQ(all.at(".").diskUsage, 4 * folder + f + k);
            EXPECT_EQ(all.at(".").itemCount, 7u);
            EXPECT_EQ(all.at("x/g").diskUsage, f);  // every link still shows its own size
        }
    }
}

// Many folders sharing hard links, walked by many threads at once: always the same tree.
TEST(DiskUsageRules, AWideTreeOfSharedLinksGivesOneTreeWhateverTheThreadCount) {
    TempTree tree;
    for (int shared = 0; shared < 12; ++shared) tree.file("shared/s" + std::to_string(shared), 5000 + shared);
    for (int folder = 0; folder < 60; ++folder) {
        const std::string name = "many/d" + std::to_string(folder % 7) + "/e" + std::to_string(folder);
        for (int link = 0; link < 12; link += 1 + folder % 3) {
            tree.hardLink(name + "/l" + std::to_string(link), "shared/s" + std::to_string(link));
        }
        tree.file(name + "/own", 100 + folder);
    }
    for (const bool allocated : {true, false}) {
        const std::string expected = describeScan(tree.root(), allocated, 1);
        for (const unsigned threads : kThreadCounts) {
            EXPECT_EQ(describeScan(tree.root(), allocated, threads), expected) << threads;
        }
    }
}

// The size asked for orders the children and is what getNodeSize answers; the other is there.
TEST(DiskUsageRules, ChildrenFollowTheSizeTheScanWasAskedFor) {
    TempTree tree;
    tree.sparseFile("sparse", 1u << 20);
    tree.file("dense", 20'000);
    for (const bool allocated : {true, false}) {
        FolderSizeResult* result = diskUsageScan(tree.root(), allocated);
        FileNodeHandle* root = getResultRootNode(result);
        FileNodeHandle* first = getChildNode(root, 0);
        EXPECT_EQ(nameOf(first), allocated ? "dense" : "sparse");
        const FileNodeFacts facts = factsOf(root);
        EXPECT_EQ(getNodeSize(root), allocated ? facts.diskUsage : facts.apparentSize);
        releaseFileNode(first);
        releaseFileNode(root);
        releaseResult(result);
    }
}

// Children of equal size come in the order of their names' bytes (as unsigned values, a name
// before the longer ones it begins), folders and files alike, whatever order they were made in
// and the folder lists them in.
TEST(DiskUsageRules, ChildrenOfEqualSizeComeInNameOrder) {
    TempTree tree;
    std::vector<std::string> names = {"\xc3\xa9t\xc3\xa9", "Zebra", "a", "a-b", "ab", "z", "\x7f", "_"};
    for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string((i * 17) % 40));
    // Folders first, empty, to learn the size a folder weighs here; files then weigh the same.
    for (std::size_t i = 0; i < names.size(); i += 3) tree.folder("equal/" + names[i]);
    const std::uint64_t folderSize = logicalSize(tree.path("equal/" + names[0]));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i % 3 != 0) tree.file("equal/" + names[i], folderSize);
    }
    std::sort(names.begin(), names.end());

    FolderSizeResult* result = diskUsageScan(tree.path("equal"), /*allocated=*/false);
    ASSERT_NE(result, nullptr);
    FileNodeHandle* root = getResultRootNode(result);
    std::vector<std::string> order;
    for (int32_t i = 0; i < getChildrenCount(root); ++i) {
        FileNodeHandle* child = getChildNode(root, i);
        EXPECT_EQ(getNodeSize(child), folderSize) << getNodeName(child);
        order.push_back(getNodeName(child));
        releaseFileNode(child);
    }
    releaseFileNode(root);
    releaseResult(result);
    EXPECT_EQ(order, names);
}

// As 65534: a folder it cannot list keeps its own size, is flagged, and gets one line; a file
// it cannot read is measured all the same; the error shows on every folder above.
TEST(DiskUsageRules, AnUnreadableFolderKeepsItsOwnSizeAndIsFlagged) {
    TempTree tree;
    tree.file("top/locked/inside", 5000);
    tree.file("top/secret", 3000);
    tree.openToEveryone();
    ::chmod(tree.path("top/locked").c_str(), 0700);
    ::chmod(tree.path("top/secret").c_str(), 0600);
    const ChildOutcome outcome = runInChild({.asNobody = true, .privateMounts = false, .beforeDrop = {}}, [&] {
        FolderSizeResult* result = diskUsageScan(tree.root());
        const auto all = factsByPath(result);
        releaseResult(result);
        std::ostringstream text;
        text << all.at("top/locked").flags << " " << all.at("top/locked").diskUsage << " "
             << all.at("top/locked").itemCount << " " << all.at("top/secret").diskUsage << " " << all.at("top").flags
             << " " << all.at(".").flags;
        return text.str();
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    std::ostringstream expected;
    expected << (TARVO_NODE_MEASURED | TARVO_NODE_FOLDER | TARVO_NODE_UNREADABLE_FOLDER) << " "
             << diskOf(tree.path("top/locked")) << " 0 " << diskOf(tree.path("top/secret")) << " "
             << (TARVO_NODE_MEASURED | TARVO_NODE_FOLDER | TARVO_NODE_ERROR_BELOW) << " "
             << (TARVO_NODE_MEASURED | TARVO_NODE_FOLDER | TARVO_NODE_ERROR_BELOW);
    EXPECT_EQ(outcome.result, expected.str());
    EXPECT_EQ(outcome.stderrText, "[access error] " + tree.path("top/locked") + " : Permission denied\n");
}

// Another file system and a bind mount inside the tree are shown, flagged, and weigh nothing.
TEST(DiskUsageRules, OtherFileSystemsAndBindMountsAreFlaggedAndWeighNothing) {
    TempTree tree;
    tree.folder("other");
    tree.file("a/file", 4000);
    tree.folder("a/again");
    tree.folder("alias");
    const ChildOutcome outcome = runInChild({.privateMounts = true,
                                             .beforeDrop =
                                                 [&] {
                                                     mountTmpfs(tree.path("other"));
                                                     std::ofstream(tree.path("other/big")) << std::string(100'000, 'x');
                                                     bindMount(tree.path("a"), tree.path("a/again"));
                                                     bindMount(tree.path("a"), tree.path("alias"));
                                                 }},
                                            [&] {
                                                FolderSizeResult* result = diskUsageScan(tree.root());
                                                const auto all = factsByPath(result);
                                                releaseResult(result);
                                                std::ostringstream text;
                                                for (const char* name : {"other", "a/again", "alias"}) {
                                                    text << name << " " << all.at(name).flags << " "
                                                         << all.at(name).diskUsage << " " << all.at(name).apparentSize
                                                         << "\n";
                                                }
                                                text << "total " << all.at(".").diskUsage << "\n";
                                                return text.str();
                                            });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    const std::uint32_t flags = TARVO_NODE_MEASURED | TARVO_NODE_FOLDER | TARVO_NODE_OTHER_FILE_SYSTEM;
    const std::uint64_t total = diskOf(tree.root()) + diskOf(tree.path("a")) + diskOf(tree.path("a/file"));
    EXPECT_EQ(outcome.result, "other " + std::to_string(flags) + " 0 0\na/again " + std::to_string(flags) +
                                  " 0 0\nalias " + std::to_string(flags) + " 0 0\ntotal " + std::to_string(total) +
                                  "\n");
    EXPECT_EQ(outcome.stderrText, "");
}

// Folders nested past the walk's depth limit are not entered: the deepest one entered is
// flagged as unreadable, with one line, and the error shows at the root (tarvo exits 1).
TEST(DiskUsageRules, FoldersPastTheDepthLimitAreAnErrorNotASilentZero) {
    TempTree tree;
    // Made relative to each parent: the full path passes the system's limit.
    int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 2100 && fd >= 0; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
    StderrCapture capture;
    FolderSizeResult* result = diskUsageScan(tree.root());
    ASSERT_NE(result, nullptr);
    FileNodeHandle* root = getResultRootNode(result);
    const FileNodeFacts facts = factsOf(root);
    EXPECT_NE(facts.flags & TARVO_NODE_ERROR_BELOW, 0u);
    EXPECT_EQ(facts.itemCount, 2049u);  // folders 1 to 2049; the 2049th is not entered
    releaseFileNode(root);
    releaseResult(result);
    const std::string text = capture.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text.substr(0, 300);
    EXPECT_NE(text.find("folders nested more than 2048 levels deep"), std::string::npos);
}

// Nodes below the root keep their names only; getNodePath still answers the full path, which
// the handle asked keeps: it outlives the parent's handle and the result.
TEST(DiskUsageRules, PathsBelowTheRootAreFullAndOutliveTheirParents) {
    TempTree tree;
    tree.file("a/b/c/leaf", 10);
    FolderSizeResult* result = diskUsageScan(tree.root() + "/");
    FileNodeHandle* node = getResultRootNode(result);
    EXPECT_EQ(std::string(getNodePath(node)), tree.root() + "/");
    EXPECT_EQ(std::string(getNodeName(node)), tree.root() + "/");
    for (const char* expected : {"/a", "/a/b", "/a/b/c", "/a/b/c/leaf"}) {
        FileNodeHandle* child = getChildNode(node, 0);
        FileNodeHandle* again = getChildNode(node, 0);
        releaseFileNode(node);
        EXPECT_EQ(std::string(getNodeName(child)), std::string(expected).substr(std::string(expected).rfind('/') + 1));
        EXPECT_EQ(std::string(getNodePath(child)), tree.root() + expected);
        EXPECT_STREQ(getNodePath(again), getNodePath(child));
        EXPECT_EQ(getNodePath(child), getNodePath(child));  // made once for the handle
        releaseFileNode(again);
        node = child;
    }
    releaseResult(result);
    EXPECT_EQ(std::string(getNodePath(node)), tree.path("a/b/c/leaf"));
    releaseFileNode(node);
}

TEST(NodeFacts, AnswerWhatTheNodeKnowsWithinTheCallersSize) {
    TempTree tree;
    tree.file("sub/a", 100);
    tree.file("b", 50);
    FolderSizeResult* classic = calculateFolderSizes(tree.root().c_str(), false, false, false, nullptr);
    FileNodeHandle* root = getResultRootNode(classic);

    FileNodeFacts facts{};
    EXPECT_FALSE(getNodeFacts(nullptr, &facts));
    EXPECT_FALSE(getNodeFacts(root, nullptr));
    facts.size = 8;  // smaller than the first version
    EXPECT_FALSE(getNodeFacts(root, &facts));
    EXPECT_EQ(facts.nodeSize, 0u);

    // The fourteen functions' nodes know their size, kind and what is below.
    const FileNodeFacts known = factsOf(root);
    EXPECT_EQ(known.flags, TARVO_NODE_FOLDER);
    EXPECT_EQ(known.nodeSize, 150u);
    EXPECT_EQ(known.itemCount, 3u);
    EXPECT_EQ(known.apparentSize, 0u);

    // A caller built against a later, larger struct: nothing past this version's is written.
    struct Larger {
        FileNodeFacts known;
        std::uint64_t later;
    } larger{};
    std::memset(&larger, 0xab, sizeof larger);
    larger.known.size = sizeof larger;
    EXPECT_TRUE(getNodeFacts(root, &larger.known));
    EXPECT_EQ(larger.known.nodeSize, 150u);
    EXPECT_EQ(larger.known.size, sizeof larger);
    EXPECT_EQ(larger.later, 0xababababababababull);
    releaseFileNode(root);
    releaseResult(classic);
}

}  // namespace
