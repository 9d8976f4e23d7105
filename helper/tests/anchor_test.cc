/*
 * Checks isRootAnchored, which gets an open descriptor and a path and answers whether the file and
 * the folders above it are under root's control. One test builds a small tree afresh for each row
 * of a table, changes one item's mode or owner and compares the answer. The other keeps the tree
 * acceptable and varies only the path passed with the descriptor. Giving items to another user
 * takes root's powers, so the tests have to run as root.
 */
#include "platform/anchor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/unique_fd.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper::platform {
namespace {

// One file at folder/a/b/program; each case changes one owner or mode.
TEST(AnchorTest, OwnerAndModeOfTheFileAndEveryFolderAbove) {
    struct Case {
        const char* what;
        const char* path;  // relative to the temporary folder; "" is the folder itself
        mode_t mode;
        uid_t owner;
        bool anchored;
    };
    // The sticky row passes because in a 01777 folder users can't rename or remove what others
    // own, which plain 0777 allows.
    const Case cases[] = {
        {"as built", "a/b/program", 0755, 0, true},
        {"file writable by others", "a/b/program", 0757, 0, false},
        {"file writable by its group", "a/b/program", 0775, 0, false},
        {"file owned by another user", "a/b/program", 0755, 65534, false},
        {"folder writable by others", "a", 0777, 0, false},
        {"folder writable by others, sticky", "a", 01777, 0, true},
        {"folder writable by its group", "a/b", 0775, 0, false},
        {"folder owned by another user", "a/b", 0755, 65534, false},
        {"top folder owned by another user", "", 0755, 65534, false},
    };
    for (const Case& c : cases) {
        TempTree folder{TreeAccess::Everyone};
        std::filesystem::create_directories(folder / "a/b");
        writeFile(folder / "a/b/program", "#!");
        // The modes are set explicitly because those given at creation are reduced by the umask.
        chmod((folder / "a").c_str(), 0755);
        chmod((folder / "a/b").c_str(), 0755);
        chmod((folder / "a/b/program").c_str(), 0755);
        const std::string changed = *c.path != '\0' ? folder / c.path : folder.path().string();
        ASSERT_EQ(chmod(changed.c_str(), c.mode), 0);
        // The group stays 0, so the group-writable rows are refused even though the group is
        // root's.
        ASSERT_EQ(chown(changed.c_str(), c.owner, 0), 0);
        const UniqueFd file(open((folder / "a/b/program").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(isRootAnchored(file.get(), folder / "a/b/program"), c.anchored) << c.what;
        chown(folder.path().c_str(), 0, 0);
    }
}

TEST(AnchorTest, PathMustLeadToTheOpenFile) {
    TempTree folder{TreeAccess::Everyone};
    writeFile(folder / "program", "#!");
    writeFile(folder / "other", "#!");
    chmod((folder / "program").c_str(), 0755);
    chmod((folder / "other").c_str(), 0755);
    const UniqueFd file(open((folder / "program").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(isRootAnchored(file.get(), folder / "program"));
    // "other" has the same owner, mode and content, so only the identity of the file tells it from
    // the open one.
    EXPECT_FALSE(isRootAnchored(file.get(), folder / "other"));
    EXPECT_FALSE(isRootAnchored(file.get(), folder / "program (deleted)"));
    EXPECT_FALSE(isRootAnchored(file.get(), "program"));
    EXPECT_FALSE(isRootAnchored(file.get(), folder / "./program"));

    // A link on the way does not count, even to the right file.
    ASSERT_EQ(symlink(folder.path().c_str(), (folder / "link").c_str()), 0);
    EXPECT_FALSE(isRootAnchored(file.get(), folder / "link/program"));
}

}  // namespace
}  // namespace brisel::helper::platform
