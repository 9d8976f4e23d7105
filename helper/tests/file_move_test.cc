/*
 * Tests moves on real file systems: a rename within one, a copy followed by removal of the source
 * across two, and the removal and the record of copied items by themselves. The cases across file
 * systems mount a tmpfs in a private mount namespace, where failed checks are gathered in a string
 * that the outer test expects to be empty. They look at content and metadata, and at what a failed
 * move leaves behind. Mounting, changing owners and making device nodes take root's powers.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <sstream>

#include "support/mount_namespace.h"
#include "platform/file_copy_linux.h"
#include "platform/file_removal_linux.h"
#include "platform/file_system.h"
#include "platform/unique_fd.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper::platform {
namespace {

// Moves `source` to `destination` the way the trash operation does: through
// their two folders, each opened once.
std::optional<FileError> moveItem(const std::string& source, const std::string& destination,
                                  const CopyRules& rules = {true}) {
    // Each path is split into its folder and its last component: "/t/mnt/item" gives "/t/mnt" and
    // "item". A path ending in a slash would give an empty name, so callers pass none. The default
    // rules are those the tests use for a requester who is root.
    const std::filesystem::path from(source), to(destination);
    int errorNumber = 0;
    const auto fromFolder = OpenFolder::open(from.parent_path(), errorNumber);
    // The second folder is opened only when the first was, so errorNumber still holds the cause of
    // the first failure.
    const auto toFolder = fromFolder ? OpenFolder::open(to.parent_path(), errorNumber) : std::nullopt;
    if (!fromFolder || !toFolder) return moveError(source, destination, errorNumber);
    return moveItem(*fromFolder, from.filename(), *toFolder, to.filename(), rules);
}

// The refused move is followed by one of the same item to a free name, which shows that the
// refusal left the item usable.
TEST(FileMoveTest, RenamesWithoutReplacing) {
    TempTree folder{TreeAccess::Everyone};
    writeFile(folder / "item", "item");
    writeFile(folder / "taken", "taken");
    const auto error = moveItem(folder / "item", folder / "taken");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorNumber, EEXIST);
    EXPECT_EQ(error->localizedDescription,
              "\"" + (folder / "item") + "\" couldn't be moved to \"" + (folder / "taken") + "\": File exists");
    EXPECT_EQ(readFile(folder / "taken"), "taken");
    EXPECT_EQ(readFile(folder / "item"), "item");

    EXPECT_FALSE(moveItem(folder / "item", folder / "free"));
    EXPECT_EQ(readFile(folder / "free"), "item");
    EXPECT_FALSE(std::filesystem::exists(folder / "item"));
}

// The first move fails at the item itself, the second already when the destination's folder is
// opened. Both must come back as ENOENT.
TEST(FileMoveTest, ReportsTheCause) {
    TempTree folder{TreeAccess::Everyone};
    writeFile(folder / "item");
    EXPECT_EQ(moveItem(folder / "missing", folder / "x")->errorNumber, ENOENT);
    EXPECT_EQ(moveItem(folder / "item", folder / "no-folder/item")->errorNumber, ENOENT);
    EXPECT_TRUE(std::filesystem::exists(folder / "item"));
}

// Fails the surrounding child when `condition` is false.
#define CHILD_EXPECT(condition) \
    if (!(condition)) failures << __LINE__ << ": " #condition "\n"

// A rename can't cross file systems, so this move has to copy the tree and then remove it. The
// tree holds one of each kind that needs its own handling: folder, file, symbolic link and FIFO,
// with a foreign owner, narrow modes, an extended attribute and old times.
TEST(FileMoveTest, AcrossFileSystemsKeepsContentAndMetadata) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "mnt");
    const std::string tree = folder / "tree";
    std::filesystem::create_directories(tree + "/sub");
    writeFile(tree + "/sub/data", std::string(300000, 'd'));
    writeFile(tree + "/note", "note");
    ASSERT_EQ(symlink("sub/data", (tree + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0640), 0);
    ASSERT_EQ(chown((tree + "/note").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((tree + "/note").c_str(), 0640), 0);
    ASSERT_EQ(chmod((tree + "/sub").c_str(), 0750), 0);
    ASSERT_EQ(setxattr((tree + "/note").c_str(), "user.origin", "here", 4, 0), 0);
    // Access time first, then modification time. They differ in seconds and in nanoseconds, so
    // swapping the two or dropping the fraction would be noticed.
    const timespec times[2] = {{1000000000, 5}, {1200000000, 7}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tree + "/note").c_str(), times, 0), 0);
    // This has to come after sub/data is written, since making an entry in a folder updates the
    // folder's modification time.
    ASSERT_EQ(utimensat(AT_FDCWD, (tree + "/sub").c_str(), times, 0), 0);

    const std::string failure = inPrivateMountNamespace(folder / "mnt", 4096, [&] {
        std::ostringstream failures;
        const std::string moved = folder / "mnt/tree";
        const auto error = moveItem(tree, moved);
        CHILD_EXPECT(!error);
        // Without a copy the checks below have nothing to look at; the description returned here
        // makes the outer comparison fail and shows the cause.
        if (error) return error->localizedDescription;
        CHILD_EXPECT(!std::filesystem::exists(tree));
        // Nothing but the copy: the staging folder it was made in is gone.
        CHILD_EXPECT(std::distance(std::filesystem::directory_iterator(folder / "mnt"), {}) == 1);
        struct stat note {
        }, sub{}, fifo{};
        CHILD_EXPECT(lstat((moved + "/note").c_str(), &note) == 0);
        CHILD_EXPECT(note.st_uid == 65534 && note.st_gid == 65534);
        CHILD_EXPECT((note.st_mode & 07777) == 0640);
        CHILD_EXPECT(note.st_mtim.tv_sec == 1200000000 && note.st_mtim.tv_nsec == 7);
        CHILD_EXPECT(note.st_atim.tv_sec == 1000000000);
        char origin[16] = {};
        // The attribute was stored as 4 bytes without a terminator, so the zeroed buffer is what
        // ends the string compared next.
        CHILD_EXPECT(getxattr((moved + "/note").c_str(), "user.origin", origin, sizeof origin) == 4);
        CHILD_EXPECT(std::string(origin) == "here");
        CHILD_EXPECT(lstat((moved + "/sub").c_str(), &sub) == 0);
        // Filling a folder changes its modification time, so this holds only if the copy sets the
        // time after the folder's last entry is made.
        CHILD_EXPECT((sub.st_mode & 07777) == 0750 && sub.st_mtim.tv_sec == 1200000000);
        // lstat looks at the FIFO without opening it; opening one for reading would wait for a
        // writer.
        CHILD_EXPECT(lstat((moved + "/fifo").c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode));
        // Contents last: reading updates the access time.
        CHILD_EXPECT(readFile(moved + "/sub/data") == std::string(300000, 'd'));
        CHILD_EXPECT(readFile(moved + "/note") == "note");
        // The link's text is kept as it is, relative, so it leads to the data inside the moved
        // tree.
        CHILD_EXPECT(std::filesystem::read_symlink(moved + "/link") == "sub/data");
        return failures.str();
    });
    EXPECT_EQ(failure, "");
}

TEST(FileMoveTest, FailedCopyAcrossFileSystemsLeavesTheSourceWhole) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "mnt");
    const std::string tree = folder / "tree";
    std::filesystem::create_directory(tree);
    // The small file fits into the 256 KiB and the 1 MiB one doesn't, so the tree can fail with
    // part of it already copied.
    writeFile(tree + "/small", "small");
    writeFile(tree + "/large", std::string(1 << 20, 'l'));
    writeFile(folder / "file", std::string(1 << 20, 'f'));

    // The tmpfs holds 256 KiB, so each copy runs out of space part way (for
    // root) or is refused as it starts (for anyone else).
    const std::string failure = inPrivateMountNamespace(folder / "mnt", 256, [&] {
        std::ostringstream failures;
        // Four moves share the same two sources, so one that harmed its source would also be
        // caught by the content checks at the end.
        for (const bool requesterIsRoot : {true, false}) {
            for (const char* name : {"tree", "file"}) {
                const auto error = moveItem(folder / name, folder / ("mnt/" + std::string(name)), {requesterIsRoot});
                CHILD_EXPECT(error && error->errorNumber == ENOSPC);
                CHILD_EXPECT(!std::filesystem::exists(folder / ("mnt/" + std::string(name))));
            }
        }
        // The checks by name would miss a staging folder left under another name; an empty mount
        // rules that out.
        CHILD_EXPECT(std::filesystem::is_empty(folder / "mnt"));
        CHILD_EXPECT(readFile(tree + "/small") == "small");
        CHILD_EXPECT(readFile(tree + "/large") == std::string(1 << 20, 'l'));
        CHILD_EXPECT(readFile(folder / "file") == std::string(1 << 20, 'f'));
        return failures.str();
    });
    EXPECT_EQ(failure, "");
}

TEST(FileMoveTest, AcrossFileSystemsNeverReplaces) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "mnt");
    writeFile(folder / "item", "item");
    const std::string failure = inPrivateMountNamespace(folder / "mnt", 256, [&] {
        std::ostringstream failures;
        // Written inside the namespace, because a file put into "mnt" before the mount would be
        // hidden beneath it.
        writeFile(folder / "mnt/item", "taken");
        const auto error = moveItem(folder / "item", folder / "mnt/item");
        CHILD_EXPECT(error && error->errorNumber == EEXIST);
        CHILD_EXPECT(readFile(folder / "mnt/item") == "taken");
        CHILD_EXPECT(readFile(folder / "item") == "item");
        return failures.str();
    });
    EXPECT_EQ(failure, "");
}

// Set-ID bits, device nodes and the attributes that give powers come from a
// file system the requester may control: only root's copies carry them.
TEST(FileMoveTest, CopiesForOthersThanRootCarryNoPowers) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "mnt");
    // A valid file capability (cap_net_raw, effective), as setcap writes it.
    const vfs_cap_data capability{VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE, {{1u << CAP_NET_RAW, 0}, {0, 0}}};
    const auto makeTree = [&](const std::string& tree) {
        std::filesystem::create_directories(tree);
        writeFile(tree + "/tool", "tool");
        // The mode and the attributes come after the content, since writing to a file drops its
        // file capability. 06755 is 0755 plus set-user-ID (04000) and set-group-ID (02000), so a
        // copy without powers ends up as 0755.
        if (chmod((tree + "/tool").c_str(), 06755) != 0 ||
            setxattr((tree + "/tool").c_str(), "security.capability", &capability, sizeof capability, 0) != 0 ||
            setxattr((tree + "/tool").c_str(), "trusted.note", "t", 1, 0) != 0 ||
            setxattr((tree + "/tool").c_str(), "user.note", "u", 1, 0) != 0 ||
            mknod((tree + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            // Throwing ends the whole test, while a fatal assertion would only return from this
            // lambda.
            throw std::runtime_error("can't set up " + tree);
        }
    };
    makeTree(folder / "for-root");
    makeTree(folder / "for-user");
    // A device is refused for a requester other than root, as the single one further down shows.
    // Left in the tree, it would stop the move before the attributes could be checked.
    std::filesystem::remove(folder / "for-user/null");
    writeFile(folder / "device-holder");
    ASSERT_EQ(mknod((folder / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);

    const std::string failure = inPrivateMountNamespace(folder / "mnt", 4096, [&] {
        std::ostringstream failures;
        // A missing attribute reads as "(none)". The length comes from getxattr because the values
        // have no terminator, and the capability is binary.
        const auto attribute = [](const std::string& path, const char* name) {
            char value[64];
            const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
            return length < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(length));
        };
        CHILD_EXPECT(!moveItem(folder / "for-root", folder / "mnt/for-root", {true}));
        CHILD_EXPECT(!moveItem(folder / "for-user", folder / "mnt/for-user", {false}));
        struct stat root {
        }, user{}, device{};
        CHILD_EXPECT(stat((folder / "mnt/for-root/tool").c_str(), &root) == 0 && (root.st_mode & 07777) == 06755);
        CHILD_EXPECT(stat((folder / "mnt/for-user/tool").c_str(), &user) == 0 && (user.st_mode & 07777) == 0755);
        // Only the length is compared. The structure has 20 bytes, so the 6 characters of "(none)"
        // can't pass for it.
        CHILD_EXPECT(attribute(folder / "mnt/for-root/tool", "security.capability").size() == sizeof capability);
        CHILD_EXPECT(attribute(folder / "mnt/for-root/tool", "trusted.note") == "t");
        CHILD_EXPECT(attribute(folder / "mnt/for-user/tool", "security.capability") == "(none)");
        CHILD_EXPECT(attribute(folder / "mnt/for-user/tool", "trusted.note") == "(none)");
        CHILD_EXPECT(attribute(folder / "mnt/for-user/tool", "user.note") == "u");
        CHILD_EXPECT(stat((folder / "mnt/for-root/null").c_str(), &device) == 0 && S_ISCHR(device.st_mode));

        const auto error = moveItem(folder / "device", folder / "mnt/device", {false});
        CHILD_EXPECT(error && error->errorNumber == EPERM);
        CHILD_EXPECT(!std::filesystem::exists(folder / "mnt/device"));
        CHILD_EXPECT(std::filesystem::exists(folder / "device"));
        return failures.str();
    });
    EXPECT_EQ(failure, "");
}

TEST(FileMoveTest, AcrossFileSystemsKeepsHoles) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "mnt");
    // 64 MiB in all with four bytes of data at 32 MiB, so there is a hole on either side.
    constexpr off_t kSize = 64 << 20, kDataAt = 32 << 20;
    {
        const UniqueFd file(open((folder / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.valid());
        ASSERT_EQ(pwrite(file.get(), "data", 4, kDataAt), 4);
        // After the write the file ends at 32 MiB plus 4 bytes. Extending it adds the second hole
        // without writing anything.
        ASSERT_EQ(ftruncate(file.get(), kSize), 0);
    }
    // 8 MiB: the whole file would not fit, its data does.
    const std::string failure = inPrivateMountNamespace(folder / "mnt", 8192, [&] {
        std::ostringstream failures;
        // For a requester who isn't root, a copy that lacks space is refused as it starts. This
        // move must pass that test, so the space needed has to be judged by the data and not by
        // the size of 64 MiB.
        const auto error = moveItem(folder / "sparse", folder / "mnt/sparse", {false});
        CHILD_EXPECT(!error);
        struct stat copy {};
        CHILD_EXPECT(stat((folder / "mnt/sparse").c_str(), &copy) == 0 && copy.st_size == kSize);
        // st_blocks counts units of 512 bytes: at most 64 KiB may be allocated for the 64 MiB
        // file.
        CHILD_EXPECT(copy.st_blocks * 512 <= 64 * 1024);
        const std::string content = readFile(folder / "mnt/sparse");
        CHILD_EXPECT(content.substr(kDataAt, 4) == "data");
        // The first byte that isn't zero lies exactly at 32 MiB, so the data kept its offset and
        // the hole before it reads as zeros.
        CHILD_EXPECT(content.find_first_not_of('\0') == static_cast<size_t>(kDataAt));
        return failures.str();
    });
    EXPECT_EQ(failure, "");
}

// A mount point moved into a folder inside it would copy itself for ever, and
// a mount is not its folder's to give anyway: refused before anything is
// made, as a rename of a busy mount point is.
TEST(FileMoveTest, AMountPointIsNeverCopiedEvenIntoItself) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "ext");
    const std::string failure = inPrivateMountNamespace(folder / "ext", 4096, [&] {
        std::ostringstream failures;
        // T is made after the mount, so it lies on the mounted file system, inside the very item
        // that is to be moved.
        std::filesystem::create_directories(folder / "ext/T");
        writeFile(folder / "ext/file", "file");
        for (const bool requesterIsRoot : {true, false}) {
            const auto error = moveItem(folder / "ext", folder / "ext/T/ext", {requesterIsRoot});
            CHILD_EXPECT(error && error->errorNumber == EBUSY);
            // An empty T shows that the refusal came before a staging folder or a partial copy was
            // made.
            CHILD_EXPECT(std::filesystem::is_empty(folder / "ext/T"));
            CHILD_EXPECT(readFile(folder / "ext/file") == "file");
        }
        return failures.str();
    });
    EXPECT_EQ(failure, "");
}

// However deep the tree, the copy holds a few descriptors; a copy that fails
// at the bottom is removed all the way up.
TEST(FileMoveTest, DeepTreesNeedFewDescriptors) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "mnt");
    // 3000 levels of "/d" make a path of 6000 characters, more than Linux's PATH_MAX of 4096. The
    // trees are therefore built and followed one level at a time through descriptors.
    constexpr int kDepth = 3000;
    for (const char* tree : {"deep", "too-large"}) {
        std::filesystem::create_directory(folder / tree);
        const UniqueFd top(open((folder / tree).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // A duplicate, because the loop closes `current` at each level while `top` closes itself.
        int current = dup(top.get());
        for (int level = 0; level < kDepth; ++level) {
            ASSERT_EQ(mkdirat(current, "d", 0755), 0);
            const int next = openat(current, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(current);
            current = next;
        }
        const int file = openat(current, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // "bottom" fits easily. The 8 MiB of the other tree exceed the 4 MiB tmpfs, so its copy
        // fails at the deepest point, with 3000 folders already made.
        const std::string content = tree == std::string("deep") ? "bottom" : std::string(8 << 20, 'x');
        ASSERT_EQ(write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(file);
        close(current);
    }
    const std::string failure = inPrivateMountNamespace(folder / "mnt", 4096, [&] {
        std::ostringstream failures;
        // A walk that kept one descriptor open per level would run out long before the bottom.
        const rlimit few{32, 32};
        CHILD_EXPECT(setrlimit(RLIMIT_NOFILE, &few) == 0);
        CHILD_EXPECT(!moveItem(folder / "deep", folder / "mnt/deep", {false}));
        CHILD_EXPECT(!std::filesystem::exists(folder / "deep"));
        std::string path = "mnt/deep";
        for (int level = 0; level < kDepth; ++level) path += "/d";
        const UniqueFd bottom(open((folder / "mnt").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        int current = dup(bottom.get());
        // One step into "deep" and 3000 into "d". If an open fails, `current` becomes -1, the loop
        // ends and the check of the file below reports it.
        for (int level = 0; level < kDepth + 1 && current >= 0; ++level) {
            const int next = openat(current, level == 0 ? "deep" : "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(current);
            current = next;
        }
        char content[16] = {};
        const int file = current >= 0 ? openat(current, "file", O_RDONLY | O_CLOEXEC) : -1;
        CHILD_EXPECT(file >= 0 && read(file, content, sizeof content) == 6 && std::string(content) == "bottom");
        close(file);
        close(current);

        // The requester is root here, so the copy isn't refused at the start but goes down until
        // space runs out.
        const auto error = moveItem(folder / "too-large", folder / "mnt/too-large", {true});
        CHILD_EXPECT(error && error->errorNumber == ENOSPC);
        CHILD_EXPECT(!std::filesystem::exists(folder / "mnt/too-large"));
        // Only "deep" may be left: the partial copy has to be gone under its staging name too.
        CHILD_EXPECT(std::distance(std::filesystem::directory_iterator(folder / "mnt"), {}) == 1);
        CHILD_EXPECT(std::filesystem::exists(folder / "too-large/d"));
        return failures.str();
    });
    EXPECT_EQ(failure, "");
}

// A folder's listing is read a batch at a time, and the walk comes back to
// it after each sub-folder: a folder far wider than one batch, with folders
// between its files, arrives whole, and its source goes whole, whichever file
// system (ext4 or tmpfs) it is listed on.
TEST(FileMoveTest, WideFoldersAreCopiedAndRemovedWhole) {
    constexpr int kFiles = 3000, kFolders = 40, kFilesPerFolder = 20;
    // With names of over 100 characters, the listing of the top folder comes to more than 300,000
    // bytes.
    const std::string longName(100, 'n');
    const auto makeTree = [&](const std::string& top) {
        std::filesystem::create_directories(top);
        for (int i = 0; i < kFiles; ++i) {
            writeFile(top + "/" + longName + std::to_string(i), std::to_string(i));
            // 3000 / 40 = 75, so a folder follows the files 0, 75, 150 and so on up to 2925, which
            // makes 40 folders spread through the files.
            if (i % (kFiles / kFolders) != 0) continue;
            const std::string sub = top + "/folder" + std::to_string(i);
            std::filesystem::create_directory(sub);
            for (int j = 0; j < kFilesPerFolder; ++j) writeFile(sub + "/" + longName + std::to_string(j), "in");
        }
    };
    const auto countTree = [](const std::string& top) {
        // With an error code, a folder that can't be opened gives the end iterator. A missing tree
        // then counts 0 and fails the comparison instead of throwing.
        std::error_code error;
        return std::distance(std::filesystem::recursive_directory_iterator(top, error), {});
    };
    // 3000 files plus 40 folders of 21 entries each, the folder itself and its 20 files: 3840.
    constexpr long kEntries = kFiles + kFolders * (1 + kFilesPerFolder);
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "mnt");
    std::filesystem::create_directory(folder / "disk");
    struct Case {
        const char* from;
        const char* to;
    };
    for (const Case c : {Case{"disk/wide", "mnt/wide"}, Case{"mnt/wide", "disk/wide"}}) {
        const std::string failure = inPrivateMountNamespace(folder / "mnt", 64 * 1024, [&] {
            std::ostringstream failures;
            // Made inside the namespace, because in the second case the source lies on the tmpfs,
            // which exists only there.
            makeTree(folder / c.from);
            CHILD_EXPECT(countTree(folder / c.from) == kEntries);
            const auto error = moveItem(folder / c.from, folder / c.to, {false});
            CHILD_EXPECT(!error);
            if (error) failures << error->localizedDescription << "\n";
            CHILD_EXPECT(countTree(folder / c.to) == kEntries);
            // Each file at the top holds its own number, so this also shows that the content went
            // to the right name.
            CHILD_EXPECT(readFile(folder / c.to + "/" + longName + "2999") == "2999");
            CHILD_EXPECT(!std::filesystem::exists(folder / c.from));
            // "disk" isn't on the tmpfs and outlasts the namespace, so the second case's copy is
            // cleared here. In the first case nothing is left to remove, which is no error.
            std::filesystem::remove_all(folder / "disk/wide");
            return failures.str();
        });
        EXPECT_EQ(failure, "") << c.from;
    }
}

// A removal takes only what it may, and never what another mount shows
// inside the item.
TEST(FileMoveTest, RemovalLeavesWhatItMayNotTakeAndOtherMounts) {
    TempTree folder{TreeAccess::Everyone};
    for (const char* sub : {"tree/keep", "tree/go", "other"}) std::filesystem::create_directories(folder / sub);
    writeFile(folder / "tree/keep/file", "kept");
    writeFile(folder / "tree/go/file", "gone");
    writeFile(folder / "tree/go/other", "gone");
    struct stat kept {};
    ASSERT_EQ(stat((folder / "tree/keep/file").c_str(), &kept), 0);
    const UniqueFd top(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Starts as false so that the check below proves the removal set it.
    bool removedAny = false;
    const Failure filtered = removeTree(
        top.get(), "tree", [&](const struct stat& status) { return identityOf(status) != identityOf(kept); },
        removedAny);
    // The filter holds back one file, so its folder "keep" can't be emptied and neither can "tree"
    // above it. The removal goes on with the rest all the same: "go" disappears with both its
    // files.
    EXPECT_EQ(filtered.errorNumber, ENOTEMPTY);
    EXPECT_TRUE(removedAny);
    EXPECT_EQ(readFile(folder / "tree/keep/file"), "kept");
    EXPECT_FALSE(std::filesystem::exists(folder / "tree/go"));

    writeFile(folder / "other/file", "another mount's");
    std::filesystem::create_directories(folder / "tree/mount");
    const std::string failure = inPrivateMountNamespace(folder / "tree/mount", 1024, [&] {
        std::ostringstream failures;
        writeFile(folder / "tree/mount/file", "on the mount");
        bool removed = false;
        // The empty filter holds nothing back, so EBUSY comes from the mount alone. Here the walk
        // meets the mount point on its way through "tree".
        CHILD_EXPECT(removeTree(top.get(), "tree", {}, removed).errorNumber == EBUSY);
        CHILD_EXPECT(readFile(folder / "tree/mount/file") == "on the mount");
        const UniqueFd tree(open((folder / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Now the mount point is itself the item to remove, named from the folder that holds it,
        // and the answer must be the same.
        CHILD_EXPECT(removeTree(tree.get(), "mount", {}, removed).errorNumber == EBUSY);
        CHILD_EXPECT(readFile(folder / "tree/mount/file") == "on the mount");
        return failures.str();
    });
    EXPECT_EQ(failure, "");
}

// Many hard links cost one entry of the record of what was copied.
TEST(FileMoveTest, TheCopiedRecordKeepsEachItemOnce) {
    CopiedItems copied;
    struct stat status {};
    status.st_dev = makedev(8, 1);
    // 200,000 calls to add, but only eight different items: inode 42 and, through the remainder of
    // 7, inodes 1000 to 1006.
    for (int name = 0; name < 100000; ++name) {
        status.st_ino = 42;
        copied.add(status);
        status.st_ino = 1000 + name % 7;
        copied.add(status);
    }
    // All adds come before finish and all lookups after it.
    copied.finish();
    for (const ino_t inode : {ino_t{42}, ino_t{1000}, ino_t{1006}}) {
        status.st_ino = inode;
        EXPECT_TRUE(copied.contains(status)) << inode;
    }
    // 1007 is the first number past those added.
    status.st_ino = 1007;
    EXPECT_FALSE(copied.contains(status));
    status.st_ino = 42;
    // Inode numbers are unique only within one file system, so 42 on another device must count as
    // another item.
    status.st_dev = makedev(8, 2);
    EXPECT_FALSE(copied.contains(status));
}

}  // namespace
}  // namespace brisel::helper::platform
