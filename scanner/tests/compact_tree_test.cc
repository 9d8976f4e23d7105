// The tree of a disk-usage scan as it is kept: its memory grows with names, not with depth, the
// paths it makes on demand are made once for the handle asked, whichever threads ask, and go with
// it, and what a small record can't hold (a far time, a link count) still comes back whole.

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "folder_size_result.h"
#include "support/mount_namespace.h"
#include "support/temp_tree.h"
#include "tarvo.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator statistics (GCC installs no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the program holds from the allocator (the sanitizers' own when they replace it), to
// tell what a walk over the tree leaves behind.
std::int64_t heldBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 usage = ::mallinfo2();
    return static_cast<std::int64_t>(usage.uordblks + usage.hblkhd);
#endif
}

FolderSizeResult* diskUsageScan(const std::string& path) {
    FolderSizeOptions options{};
    options.size = sizeof options;
    options.useAllocatedSize = true;
    options.threadCount = 4;
    options.diskUsageRules = true;
    return calculateFolderSizesWithOptions(path.c_str(), &options, nullptr);
}

TEST(CompactTree, MemoryGrowsWithTheNamesNotWithTheDepth) {
    TempTree tree;
    constexpr int kLevels = 300;
    const std::string name(250, 'n');
    // Made relative to each parent: the full path passes the system's limit.
    int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < kLevels && fd >= 0; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);

    FolderSizeResult* result = diskUsageScan(tree.root());
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->compactTree, nullptr);
    // A record, details and the name (rounded) per folder, and the root's path: far below the
    // 11 MB that full paths would take.
    const std::size_t perFolder = sizeof(CompactNode) + sizeof(NodeDetails) + name.size() + 8;
    EXPECT_LE(result->compactTree->usedBytes(), (kLevels + 1) * perFolder + tree.root().size());

    FileNodeHandle* node = getResultRootNode(result);
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_EQ(getChildrenCount(node), 1);
        FileNodeHandle* child = getChildNode(node, 0);
        releaseFileNode(node);
        node = child;
    }
    EXPECT_EQ(std::string(getNodeName(node)), name);
    EXPECT_EQ(std::string(getNodePath(node)).size(), tree.root().size() + kLevels * (name.size() + 1));
    releaseFileNode(node);
    releaseResult(result);
}

// Many threads asking one handle for its path at once all get the one text made for it.
TEST(CompactTree, APathAskedFromManyThreadsIsMadeOnceForItsHandle) {
    TempTree tree;
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) tree.file("sub/f" + std::to_string(i), static_cast<std::uint64_t>(i));
    FolderSizeResult* result = diskUsageScan(tree.root());
    ASSERT_NE(result, nullptr);
    FileNodeHandle* root = getResultRootNode(result);
    FileNodeHandle* sub = getChildNode(root, 0);
    releaseFileNode(root);
    ASSERT_EQ(getChildrenCount(sub), kFiles);
    std::vector<FileNodeHandle*> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(getChildNode(sub, i));

    std::vector<std::vector<const char*>> seen(4, std::vector<const char*>(kFiles));
    std::vector<std::thread> threads;
    for (std::vector<const char*>& paths : seen) {
        threads.emplace_back([&files, &paths] {
            for (std::size_t i = 0; i < files.size(); ++i) paths[i] = getNodePath(files[i]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const std::vector<const char*>& paths : seen) EXPECT_EQ(paths[i], seen[0][i]);
        EXPECT_EQ(std::string(seen[0][i]), tree.path("sub/") + getNodeName(files[i]));
        releaseFileNode(files[i]);
    }
    releaseFileNode(sub);
    releaseResult(result);
}

// A host that asks every node's path, releasing each handle as it goes, leaves nothing behind:
// the tree keeps no path, and each handle's goes with it.
TEST(CompactTree, PathsAskedOfEveryNodeGoWithTheirHandles) {
    TempTree tree;
    constexpr int kFolders = 40;
    constexpr int kFilesPerFolder = 250;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            tree.file("folder-" + std::to_string(folder) + "/file-" + std::to_string(file), 0);
        }
    }
    FolderSizeResult* result = diskUsageScan(tree.root());
    ASSERT_NE(result, nullptr);

    const std::int64_t before = heldBytes();
    std::size_t asked = 0;
    std::size_t pathBytes = 0;
    {
        std::vector<FileNodeHandle*> open{getResultRootNode(result)};
        open.reserve(kFolders + kFilesPerFolder);
        while (!open.empty()) {
            FileNodeHandle* node = open.back();
            open.pop_back();
            const char* path = getNodePath(node);
            ASSERT_NE(path, nullptr);
            ++asked;
            pathBytes += std::string_view(path).size();
            for (int32_t i = 0; i < getChildrenCount(node); ++i) open.push_back(getChildNode(node, i));
            releaseFileNode(node);
        }
    }
    const std::int64_t held = heldBytes() - before;
    EXPECT_EQ(asked, std::size_t{1 + kFolders + kFolders * kFilesPerFolder});
    // Kept by the tree, the paths would hold more than their own bytes.
    EXPECT_LT(held, 1024) << "held after asking for " << pathBytes << " bytes of paths";
    releaseResult(result);
}

// On a tmpfs in a private mount namespace: the machine's own file system may clamp far times.
TEST(CompactTree, TimesAndLinkCountsBeyondTheRecordComeBackWhole) {
    TempTree tree;
    const std::string root = tree.path("mnt");
    tree.folder("mnt");
    const std::string failure = inPrivateMountNamespace(root, 1024, [&]() -> std::string {
        const std::map<std::string, std::int64_t> times{{"far-future", std::int64_t{1} << 50},
                                                        {"far-past", -(std::int64_t{1} << 50)},
                                                        {"edge", (std::int64_t{1} << 47) - 1},
                                                        {"usual", 1'700'000'000}};
        for (const auto& [name, time] : times) {
            const std::string path = root + "/" + name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const struct timespec stamps[2] = {{time, 0}, {time, 0}};
            if (fd < 0 || ::futimens(fd, stamps) != 0) return "could not make " + name;
            ::close(fd);
        }
        if (::link((root + "/usual").c_str(), (root + "/usual-again").c_str()) != 0) return "no hard link";

        FolderSizeResult* result = diskUsageScan(root);
        if (result == nullptr) return "no result";
        FileNodeHandle* top = getResultRootNode(result);
        std::string wrong;
        for (int i = 0; i < getChildrenCount(top); ++i) {
            FileNodeHandle* child = getChildNode(top, i);
            const std::string name = getNodeName(child);
            FileNodeFacts facts{};
            facts.size = sizeof facts;
            getNodeFacts(child, &facts);
            const std::int64_t expectedTime = name == "usual-again" ? times.at("usual") : times.at(name);
            const std::uint64_t expectedLinks = name.starts_with("usual") ? 2 : 1;
            if (facts.modifiedTime != expectedTime || facts.linkCount != expectedLinks) {
                wrong += name + ": time " + std::to_string(facts.modifiedTime) + ", links " +
                         std::to_string(facts.linkCount) + "; ";
            }
            releaseFileNode(child);
        }
        if (getChildrenCount(top) != 5) wrong += std::to_string(getChildrenCount(top)) + " children; ";
        releaseFileNode(top);
        releaseResult(result);
        return wrong;
    });
    EXPECT_EQ(failure, "");
}

}  // namespace
