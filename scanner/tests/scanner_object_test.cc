// The scanner's settings and the tables it reads from the system and from fixed data.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "mount_points.h"
#include "platform/mountinfo.h"
#include "scanner.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

namespace {

TEST(ScannerObject, TaskLimitFallsBackToTheHardwareAndNeverBelowOne) {
    const std::int32_t hardware =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::thread::hardware_concurrency()));
    struct Case {
        int argument;
        std::int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{0, hardware}, {-1, hardware}, {-100, hardware}, {1, 1}, {3, 3}}) {
        Tarvo scanner(false, c.argument, false, false);
        EXPECT_EQ(scanner.taskLimit, c.expected) << "argument " << c.argument;
    }
}

TEST(ScannerObject, StartsWithItsSettingsAndFixedTables) {
    Tarvo scanner(true, 2, true, false);
    EXPECT_EQ(scanner.parallelDepthLimit, 8);
    EXPECT_TRUE(scanner.useAllocatedSize);
    EXPECT_FALSE(scanner.countDirectorySize);
    EXPECT_EQ(scanner.activeTasks.load(), 0);
    EXPECT_TRUE(scanner.visitedDirectories.empty());
    EXPECT_EQ(scanner.scanRoot, "");
    EXPECT_EQ(scanner.rootFsType, "");
    EXPECT_EQ(scanner.dataVolumePrefixes, std::vector<std::string>{"/System/Volumes/Data"});

    ASSERT_EQ(scanner.firmlinks.size(), 18u);
    for (const char* key : {"/AppleInternal", "/Applications", "/Library", "/Users", "/Volumes", "/cores", "/opt",
                            "/private", "/usr/local", "/usr/libexec/cups", "/usr/share/snmp", "/System/Library/Speech",
                            "/System/Library/CoreServices/CoreTypes.bundle/Contents/Library"}) {
        ASSERT_TRUE(scanner.firmlinks.contains(key)) << key;
    }
    for (const auto& [absolutePath, dataVolumeForm] : scanner.firmlinks) {
        EXPECT_EQ("/" + dataVolumeForm, absolutePath);
    }
}

TEST(KeepOutRule, KeepsOnlyTheRootAndLocalFixedApfsVolumesIn) {
    const std::vector<platform::MountedVolume> rows = {
        {"/", "apfs", true, false},
        {"/System/Volumes/Data", "apfs", true, false},
        {"/Volumes/Second", "apfs", true, false},
        {"/Volumes/Stick", "msdos", true, true},
        {"/Volumes/ApfsStick", "apfs", true, true},
        {"/Volumes/Share", "smbfs", false, false},
        {"/Volumes/RemoteApfs", "apfs", false, false},
        {"/dev", "devfs", true, false},
        {"/", "ext4", true, false},
        {"/home", "ext4", true, false},
    };
    const std::unordered_set<std::string> expected = {
        "/Volumes/Stick", "/Volumes/ApfsStick", "/Volumes/Share", "/Volumes/RemoteApfs", "/dev", "/home"};
    EXPECT_EQ(foreignMountPoints(rows), expected);
    EXPECT_TRUE(foreignMountPoints({}).empty());
}

TEST(MountInfo, ParsesRowsAndDecodesEscapes) {
    const std::string text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 27 0:45 / /mnt/with\\040space\\134x rw shared:7 master:2 - tmpfs none rw\n"
        "41 27 0:46 / /mnt/share rw - nfs4 server:/export rw\n"
        "garbage line\n"
        "42 27 bad / /mnt/bad rw - ext4 /dev/x rw\n";
    const std::vector<platform::MountInfoRow> rows = platform::parseMountInfo(text);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].mountPoint, "/");
    EXPECT_EQ(rows[0].fsTypeName, "ext4");
    EXPECT_EQ(rows[0].major, 254u);
    EXPECT_EQ(rows[1].mountPoint, "/mnt/with space\\x");
    EXPECT_EQ(rows[1].fsTypeName, "tmpfs");
    EXPECT_EQ(rows[1].minor, 45u);
    EXPECT_EQ(rows[2].fsTypeName, "nfs4");
    EXPECT_TRUE(platform::isNetworkFileSystem("nfs4"));
    EXPECT_FALSE(platform::isNetworkFileSystem("ext4"));
}

TEST(MountInfo, TheLongestAndLatestMountHoldsAPath) {
    const std::vector<platform::MountInfoRow> rows = {
        {0, 1, "/", "ext4"},
        {0, 2, "/mnt", "tmpfs"},
        {0, 3, "/mnt/a", "btrfs"},
        {0, 4, "/mnt", "xfs"},  // mounted over the first /mnt
    };
    struct Case {
        const char* path;
        const char* expectedType;
    };
    for (const Case& c : std::vector<Case>{{"/", "ext4"},
                                           {"/mnt", "xfs"},
                                           {"/mnt/b", "xfs"},
                                           {"/mnt/a", "btrfs"},
                                           {"/mnt/a/deep", "btrfs"},
                                           {"/mnt/ab", "xfs"},
                                           {"/mntx", "ext4"}}) {
        const platform::MountInfoRow* row = platform::mountHolding(rows, c.path);
        ASSERT_NE(row, nullptr) << c.path;
        EXPECT_EQ(row->fsTypeName, c.expectedType) << c.path;
    }
}

TEST(ScannerObject, SnapshotsTheRealMountTable) {
    TempTree tree;
    const std::string volume = tree.folder("stick with space");
    ChildSetup setup;
    setup.privateMounts = true;
    setup.beforeDrop = [&] { mountTmpfs(volume); };
    ChildOutcome outcome = runInChild(setup, [&] {
        Tarvo scanner(true, 0, false, false);
        std::string answer = scanner.mountPoints.contains(volume) ? "foreign" : "missing";
        answer += scanner.mountPoints.contains("/") ? " root" : "";
        return answer;
    });
    ASSERT_TRUE(outcome.ok) << outcome.stderrText;
    EXPECT_EQ(outcome.result, "foreign");
}

}  // namespace

namespace {

TEST(FileNodeText, NameIsStoredOnceAsThePath) {
    const std::string path = "/some/folder/file";
    auto node = std::make_shared<FileNode>(path, std::string(path), 1, false);
    EXPECT_EQ(node->name, path);
    EXPECT_EQ(node->name.data(), node->path.data());
    EXPECT_THROW(FileNode("/a", "/b", 1, false), std::invalid_argument);
}

}  // namespace
