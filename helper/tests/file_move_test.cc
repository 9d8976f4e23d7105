#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "mount_namespace.h"
#include "platform/file_system.h"
#include "temporary_folder.h"

namespace brisel::helper::platform {
namespace {

using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

// Moves `source` to `destination` the way the trash operation does: through
// their two folders, each opened once.
std::optional<FileError> moveItem(const std::string& source, const std::string& destination) {
  const std::filesystem::path from(source), to(destination);
  int errorNumber = 0;
  const auto fromFolder = OpenFolder::open(from.parent_path(), errorNumber);
  const auto toFolder = fromFolder ? OpenFolder::open(to.parent_path(), errorNumber) : std::nullopt;
  if (!fromFolder || !toFolder) return moveError(source, destination, errorNumber);
  return moveItem(*fromFolder, from.filename(), *toFolder, to.filename());
}

TEST(FileMoveTest, RenamesWithoutReplacing) {
  TemporaryFolder folder;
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

TEST(FileMoveTest, ReportsTheCause) {
  TemporaryFolder folder;
  writeFile(folder / "item");
  EXPECT_EQ(moveItem(folder / "missing", folder / "x")->errorNumber, ENOENT);
  EXPECT_EQ(moveItem(folder / "item", folder / "no-folder/item")->errorNumber, ENOENT);
  EXPECT_TRUE(std::filesystem::exists(folder / "item"));
}

// Fails the surrounding child when `condition` is false.
#define CHILD_EXPECT(condition) \
  if (!(condition)) failures << __LINE__ << ": " #condition "\n"

TEST(FileMoveTest, AcrossFileSystemsKeepsContentAndMetadata) {
  TemporaryFolder folder;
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
  const timespec times[2] = {{1000000000, 5}, {1200000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tree + "/note").c_str(), times, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (tree + "/sub").c_str(), times, 0), 0);

  const std::string failure = testing::inPrivateMountNamespace(folder / "mnt", 4096, [&] {
    std::ostringstream failures;
    const std::string moved = folder / "mnt/tree";
    const auto error = moveItem(tree, moved);
    CHILD_EXPECT(!error);
    if (error) return error->localizedDescription;
    CHILD_EXPECT(!std::filesystem::exists(tree));
    struct stat note {}, sub {}, fifo {};
    CHILD_EXPECT(lstat((moved + "/note").c_str(), &note) == 0);
    CHILD_EXPECT(note.st_uid == 65534 && note.st_gid == 65534);
    CHILD_EXPECT((note.st_mode & 07777) == 0640);
    CHILD_EXPECT(note.st_mtim.tv_sec == 1200000000 && note.st_mtim.tv_nsec == 7);
    CHILD_EXPECT(note.st_atim.tv_sec == 1000000000);
    char origin[16] = {};
    CHILD_EXPECT(getxattr((moved + "/note").c_str(), "user.origin", origin, sizeof origin) == 4);
    CHILD_EXPECT(std::string(origin) == "here");
    CHILD_EXPECT(lstat((moved + "/sub").c_str(), &sub) == 0);
    CHILD_EXPECT((sub.st_mode & 07777) == 0750 && sub.st_mtim.tv_sec == 1200000000);
    CHILD_EXPECT(lstat((moved + "/fifo").c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode));
    // Contents last: reading updates the access time.
    CHILD_EXPECT(readFile(moved + "/sub/data") == std::string(300000, 'd'));
    CHILD_EXPECT(readFile(moved + "/note") == "note");
    CHILD_EXPECT(std::filesystem::read_symlink(moved + "/link") == "sub/data");
    return failures.str();
  });
  EXPECT_EQ(failure, "");
}

TEST(FileMoveTest, FailedCopyAcrossFileSystemsLeavesTheSourceWhole) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "mnt");
  const std::string tree = folder / "tree";
  std::filesystem::create_directory(tree);
  writeFile(tree + "/small", "small");
  writeFile(tree + "/large", std::string(1 << 20, 'l'));
  writeFile(folder / "file", std::string(1 << 20, 'f'));

  // The tmpfs holds 256 KiB, so each copy runs out of space part way.
  const std::string failure = testing::inPrivateMountNamespace(folder / "mnt", 256, [&] {
    std::ostringstream failures;
    for (const char* name : {"tree", "file"}) {
      const auto error = moveItem(folder / name, folder / ("mnt/" + std::string(name)));
      CHILD_EXPECT(error && error->errorNumber == ENOSPC);
      CHILD_EXPECT(!std::filesystem::exists(folder / ("mnt/" + std::string(name))));
    }
    CHILD_EXPECT(std::filesystem::is_empty(folder / "mnt"));
    CHILD_EXPECT(readFile(tree + "/small") == "small");
    CHILD_EXPECT(readFile(tree + "/large") == std::string(1 << 20, 'l'));
    CHILD_EXPECT(readFile(folder / "file") == std::string(1 << 20, 'f'));
    return failures.str();
  });
  EXPECT_EQ(failure, "");
}

TEST(FileMoveTest, AcrossFileSystemsNeverReplaces) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "mnt");
  writeFile(folder / "item", "item");
  const std::string failure = testing::inPrivateMountNamespace(folder / "mnt", 256, [&] {
    std::ostringstream failures;
    writeFile(folder / "mnt/item", "taken");
    const auto error = moveItem(folder / "item", folder / "mnt/item");
    CHILD_EXPECT(error && error->errorNumber == EEXIST);
    CHILD_EXPECT(readFile(folder / "mnt/item") == "taken");
    CHILD_EXPECT(readFile(folder / "item") == "item");
    return failures.str();
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace brisel::helper::platform
