// The mount table is what tells a mount inside an item and storage the
// requester controls: its lines must be read as the kernel writes them.

#include "platform/mount_table.h"

#include <gtest/gtest.h>

namespace brisel::helper::platform {
namespace {

// The kernel writes a space, tab or backslash in a mount point as an octal escape, so
// "/mnt/a\040b" must be read as "/mnt/a b". The optional fields before the lone "-" vary in
// number: the good lines have one, two and none, and the fields after it must still be found. A
// line with no "-" or with an id that is not a number gives no entry.
TEST(MountTableTest, ReadsTheKernelsLines) {
    struct Case {
        const char* line;
        std::optional<MountEntry> entry;
    };
    const Case cases[] = {
        {"36 35 98:0 / /mnt/a\\040b rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
         MountEntry{36, "/mnt/a b", "ext3", "/dev/root", "rw,errors=continue", ""}},
        {"97 29 0:45 / /home/u/m rw,nosuid,nodev shared:2 master:3 - fuse.trap trap rw,user_id=1000,group_id=1000",
         MountEntry{97, "/home/u/m", "fuse.trap", "trap", "rw,user_id=1000,group_id=1000", ""}},
        {"24 1 0:22 / /tmp\\011tab\\134 rw - tmpfs tmpfs rw",
         MountEntry{24, "/tmp\ttab\\", "tmpfs", "tmpfs", "rw", ""}},
        {"", std::nullopt},
        {"x 1 0:22 / /tmp rw - tmpfs tmpfs rw", std::nullopt},
        {"24 1 0:22 / /tmp rw tmpfs tmpfs rw", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto entry = parseMountInfoLine(c.line);
        ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.line;
        // Both sides are empty here, as the check above has shown, so there are no fields to
        // compare.
        if (!entry) continue;
        EXPECT_EQ(entry->id, c.entry->id) << c.line;
        EXPECT_EQ(entry->mountPoint, c.entry->mountPoint) << c.line;
        EXPECT_EQ(entry->fileSystemType, c.entry->fileSystemType) << c.line;
        EXPECT_EQ(entry->source, c.entry->source) << c.line;
        EXPECT_EQ(entry->superOptions, c.entry->superOptions) << c.line;
    }
}

// Paths are compared by whole components. "/home/u/dat" holds nothing although "/home/u/data"
// starts with the same letters, and "/home/u/data/x" holds nothing because the mount point lies
// above it.
TEST(MountTableTest, AMountPointAtOrBelowAPath) {
    // The other fields keep their defaults, as the mount point decides the answer.
    std::vector<MountEntry> mounts(3);
    mounts[0].mountPoint = "/";
    mounts[1].mountPoint = "/home/u/data";
    mounts[2].mountPoint = "/home/u/database";
    struct Case {
        const char* path;
        bool holds;
    };
    for (const Case c : {Case{"/home/u", true}, Case{"/home/u/data", true}, Case{"/home/u/dat", false},
                         Case{"/home/u/data/x", false}, Case{"/home/v", false}, Case{"/", true}}) {
        EXPECT_EQ(holdsMountPoint(mounts, c.path), c.holds) << c.path;
    }
}

}  // namespace
}  // namespace brisel::helper::platform
