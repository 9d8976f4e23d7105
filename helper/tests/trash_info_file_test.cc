/*
 * Checks the text of a .trashinfo file and the conditions under which one is written, replaced or
 * left alone. The first two tests compare text functions with literal results. The fixture's tests
 * build a Trash in a temporary folder, open a folder in it and hand the descriptor, not the path,
 * to TrashInfoFile::write, then compare the returned status with what is on disk. The item's
 * original path is made up as /home/a/NAME and need not exist. One test calls chown and needs the
 * privilege to do so.
 */
#include "trash_info_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/unique_fd.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper {
namespace {

using platform::UniqueFd;

// Encoding goes byte by byte: the two bytes \xC3\xA9 give %C3%A9, and \xFF, which is not valid
// UTF-8, gives %FF instead of an error. A literal percent sign has to become %25, or decoding
// would yield another path.
TEST(TrashInfoFileTest, PathIsPercentEncoded) {
    const struct {
        std::string path;
        std::string value;
    } cases[] = {
        {"/home/a/report.pdf", "/home/a/report.pdf"},
        {"/tmp/a b/c", "/tmp/a%20b/c"},
        {"/100%", "/100%25"},
        {"/caf\xC3\xA9", "/caf%C3%A9"},
        {"/bad\xFF\x80", "/bad%FF%80"},
        {"/line\nbreak\ttab\x7F", "/line%0Abreak%09tab%7F"},
        {"/#?;[]{}<>\"\\^`|", "/%23%3F%3B%5B%5D%7B%7D%3C%3E%22%5C%5E%60%7C"},
        {"/-_.!~*'():@&=+$,", "/-_.!~*'():@&=+$,"},
        {"relative/name", "relative/name"},
    };
    for (const auto& c : cases) EXPECT_EQ(trashInfoPathValue(c.path), c.value) << c.path;
}

// std::tm counts years from 1900 and months from 0, so January 2026 is stored as 126 and 0. The
// fields not set here stay zero.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

TEST(TrashInfoFileTest, DeletionDateAndText) {
    EXPECT_EQ(trashInfoDeletionDate(localTime(2026, 1, 2, 3, 4, 5)), "2026-01-02T03:04:05");
    EXPECT_EQ(trashInfoDeletionDate(localTime(2026, 12, 31, 23, 59, 59)), "2026-12-31T23:59:59");
    EXPECT_EQ(trashInfoText("/a b", localTime(2026, 12, 31, 23, 59, 59)),
              "[Trash Info]\nPath=/a%20b\nDeletionDate=2026-12-31T23:59:59\n");
}

// A freedesktop.org Trash (files and info) in a temporary folder.
class TrashInfoWriteTest : public ::testing::Test {
protected:
    TrashInfoWriteTest() {
        std::filesystem::create_directories(folder_ / "Trash/files");
        std::filesystem::create_directories(folder_ / "Trash/info");
    }

    // A link at the end of the path is followed, since O_NOFOLLOW is not given; the `alias/files`
    // case below depends on that. O_DIRECTORY makes the open fail on a plain file.
    UniqueFd open(const std::string& path) const { return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY)); }

    TrashInfoFile write(const std::string& filesFolder, const std::string& name, std::time_t time = 1800000000) {
        const UniqueFd files = open(filesFolder);
        EXPECT_TRUE(files.valid()) << filesFolder;
        return TrashInfoFile::write(files.get(), name, "/home/a/" + name, time);
    }

    std::string info(const std::string& name) const { return folder_ / ("Trash/info/" + name + ".trashinfo"); }

    // Converts with localtime_r at run time because a literal date would match in one time zone
    // and not in another.
    static std::string expectedText(const std::string& path, std::time_t time) {
        std::tm local{};
        localtime_r(&time, &local);
        return trashInfoText(path, local);
    }

    TempTree folder_{TreeAccess::Everyone};
};

TEST_F(TrashInfoWriteTest, WritesTheInfoFileOwnedByTheTrashsOwner) {
    // Two different ids show that owner and group are both taken from the `files` folder and not
    // mixed up.
    ASSERT_EQ(chown((folder_ / "Trash/files").c_str(), 65534, 65533), 0);
    const TrashInfoFile file = write(folder_ / "Trash/files", "my report.pdf");
    EXPECT_EQ(file.status(), TrashInfoFile::Status::written);
    EXPECT_EQ(readFile(info("my report.pdf")), expectedText("/home/a/my report.pdf", 1800000000));
    struct stat status {};
    ASSERT_EQ(stat(info("my report.pdf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65533u);
}

TEST_F(TrashInfoWriteTest, WritesNothingOutsideATrash) {
    // A folder not named "files", beside an `info` folder.
    std::filesystem::create_directories(folder_ / "Trash/T");
    // A `files` folder without an `info` folder beside it.
    std::filesystem::create_directories(folder_ / "plain/files");
    // An `info` that is a link to a folder.
    std::filesystem::create_directories(folder_ / "linked/files");
    std::filesystem::create_directories(folder_ / "elsewhere");
    std::filesystem::create_directory_symlink(folder_ / "elsewhere", folder_ / "linked/info");
    // A link named `files` to a folder that is not its parent's `files`.
    std::filesystem::create_directories(folder_ / "alias/info");
    // Opening this link lands in Trash/T, so neither the `info` beside the link nor the one beside
    // T may receive a file.
    std::filesystem::create_directory_symlink(folder_ / "Trash/T", folder_ / "alias/files");

    for (const std::string& filesFolder :
         {folder_ / "Trash/T", folder_ / "plain/files", folder_ / "linked/files", folder_ / "alias/files"}) {
        const TrashInfoFile file = write(filesFolder, "item");
        EXPECT_EQ(file.status(), TrashInfoFile::Status::notATrash) << filesFolder;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "Trash/info"));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "elsewhere"));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "alias/info"));
}

TEST_F(TrashInfoWriteTest, ReplacesAnInfoFileWithoutItsItem) {
    writeFile(info("stale"), "[Trash Info]\nPath=/old/place\nDeletionDate=2020-01-01T00:00:00\n");
    // A link in its place is replaced, never followed.
    writeFile(folder_ / "victim", "victim");
    ASSERT_EQ(symlink((folder_ / "victim").c_str(), info("linked").c_str()), 0);

    for (const char* name : {"stale", "linked"}) {
        EXPECT_EQ(write(folder_ / "Trash/files", name).status(), TrashInfoFile::Status::written) << name;
        EXPECT_EQ(readFile(info(name)), expectedText(std::string("/home/a/") + name, 1800000000)) << name;
    }
    // readFile follows links, so the text check above would pass even if the write had gone
    // through the link; the unchanged victim rules that out.
    EXPECT_EQ(readFile(folder_ / "victim"), "victim");
}

TEST_F(TrashInfoWriteTest, KeepsAnInfoFileWhoseItemIsThere) {
    const std::string old = "[Trash Info]\nPath=/old/place\nDeletionDate=2020-01-01T00:00:00\n";
    writeFile(info("kept"), old);
    writeFile(folder_ / "Trash/files/kept", "item");
    // The item in `files` makes the info file count as in use, so the write fails with EEXIST and
    // the old text survives.
    const TrashInfoFile file = write(folder_ / "Trash/files", "kept");
    EXPECT_EQ(file.status(), TrashInfoFile::Status::failed);
    EXPECT_EQ(file.errorNumber(), EEXIST);
    EXPECT_EQ(readFile(info("kept")), old);
}

TEST_F(TrashInfoWriteTest, FailureLeavesNothing) {
    // NAME fits in a folder, NAME.trashinfo does not.
    const std::string longName(250, 'n');
    // The name takes 250 bytes and the suffix 10, and 260 exceeds the usual limit of 255 for one
    // name.
    const TrashInfoFile file = write(folder_ / "Trash/files", longName);
    EXPECT_EQ(file.status(), TrashInfoFile::Status::failed);
    EXPECT_EQ(file.errorNumber(), ENAMETOOLONG);
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "Trash/info"));
}

TEST_F(TrashInfoWriteTest, DiscardRemovesOnlyItsOwnFile) {
    TrashInfoFile file = write(folder_ / "Trash/files", "gone");
    ASSERT_EQ(file.status(), TrashInfoFile::Status::written);
    file.discard();
    EXPECT_FALSE(std::filesystem::exists(info("gone")));

    // The name comes to belong to a newly created file, so discard() has to tell files apart by
    // more than their name.
    TrashInfoFile replaced = write(folder_ / "Trash/files", "replaced");
    ASSERT_EQ(replaced.status(), TrashInfoFile::Status::written);
    std::filesystem::remove(info("replaced"));
    writeFile(info("replaced"), "someone else's");
    replaced.discard();
    EXPECT_EQ(readFile(info("replaced")), "someone else's");
}

}  // namespace
}  // namespace brisel::helper
