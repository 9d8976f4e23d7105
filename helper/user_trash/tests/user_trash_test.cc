/*
 * Moves real files, folders and links into Trashes below a temporary folder and checks where they
 * land, what their info files say and what a failure leaves behind. The fixture points
 * XDG_DATA_HOME into that folder before a test body runs, so the home Trash is a private one.
 * Cases that need another user or file system run in a child with its own mounts, which hands back
 * its findings as text, empty on success. trash-list and trash-restore serve as independent
 * readers of the result.
 */
#include "user_trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "support/child_process.h"
#include "support/tool_process.h"
#include "helper_process.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::trash {
namespace {

using Status = TrashOutcome::Status;

// Items under items/, the home Trash under data/ ($XDG_DATA_HOME), on one file system.
class UserTrashTest : public ::testing::Test {
protected:
    UserTrashTest() {
        std::filesystem::create_directory(folder_ / "items");
        std::filesystem::create_directory(folder_ / "scratch");
        // The data folder is named but not created, so a move has to make the whole chain down to
        // data/Trash/files. LC_ALL keeps the tools' output in UTF-8 and untranslated.
        setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    ~UserTrashTest() override { unsetenv("XDG_DATA_HOME"); }

    std::string item(const std::string& name) const { return folder_ / ("items/" + name); }
    std::string trashed(const std::string& name) const { return folder_ / ("data/Trash/files/" + name); }
    std::string info(const std::string& name) const { return folder_ / ("data/Trash/info/" + name + ".trashinfo"); }

    // The lines of `trash-list` about items from this test's folder.
    std::vector<std::string> trashList() const {
        const auto result = runTool({"/usr/bin/trash-list"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> lines;
        std::istringstream out(result.out);
        for (std::string line; std::getline(out, line);) {
            // trash-list may also report other Trashes of the machine, so lines are picked by this
            // test's own folder. The closing slash keeps out a folder whose name merely starts the
            // same.
            if (line.find(folder_.path().string() + "/") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    TempTree folder_{TreeAccess::Everyone};
};

// The Path= line of an info file.
std::string infoPath(const std::string& infoFile) {
    const std::string text = readFile(infoFile);
    const std::regex form("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    // The whole file has to match, so an extra line or a missing final newline fails too. The
    // answer then shows the file's text in the failed comparison.
    if (!std::regex_match(text, match, form)) return "malformed: " + text;
    return match[1];
}

TEST_F(UserTrashTest, MovesIntoTheHomeTrashWithInfoFiles) {
    writeFile(item("report.pdf"), "report");
    std::filesystem::create_directories(item("Folder/inside"));
    writeFile(item("target"), "target");
    std::filesystem::create_symlink("target", item("link"));

    std::string errorText;
    // This call makes the Trash and keeps it, so its mode can be checked before anything is moved.
    EXPECT_EQ(trashFilesDirectoryFor(item("report.pdf"), errorText), folder_ / "data/Trash/files") << errorText;
    struct stat status {};
    ASSERT_EQ(stat((folder_ / "data/Trash").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    for (const std::string name : {"report.pdf", "Folder", "link"}) {
        const TrashOutcome outcome = moveToUserTrash(item(name));
        EXPECT_EQ(outcome.status, Status::moved) << outcome.errorText;
        EXPECT_EQ(outcome.trashedPath, trashed(name));
        EXPECT_EQ(outcome.errorText, "");
        EXPECT_EQ(std::filesystem::symlink_status(item(name)).type(), std::filesystem::file_type::not_found);
        EXPECT_EQ(infoPath(info(name)), item(name));
    }
    EXPECT_EQ(readFile(trashed("report.pdf")), "report");
    EXPECT_TRUE(std::filesystem::is_directory(trashed("Folder/inside")));
    // The link's relative target does not exist inside the Trash, so the link dangles there;
    // is_symlink looks at the link itself.
    EXPECT_TRUE(std::filesystem::is_symlink(trashed("link")));
    EXPECT_EQ(readFile(item("target")), "target");

    // A taken name is numbered as the helper does.
    writeFile(item("report.pdf"), "second");
    // The number goes before the extension, while Path keeps the original name, report.pdf, for
    // restoring.
    const TrashOutcome second = moveToUserTrash(item("report.pdf"));
    EXPECT_EQ(second.trashedPath, trashed("report 1.pdf")) << second.errorText;
    EXPECT_EQ(readFile(trashed("report 1.pdf")), "second");
    EXPECT_EQ(infoPath(info("report 1.pdf")), item("report.pdf"));
}

TEST_F(UserTrashTest, FailuresChangeNothing) {
    writeFile(item("keep"));
    const std::string longName(250, 'n');  // fits, its info file's name does not
    // The suffix .trashinfo adds 10 bytes: 250 + 10 = 260, above the usual limit of 255 bytes for
    // a name.
    writeFile(item(longName));
    // Made beforehand so that they outlast the failed moves, which remove the folders they made
    // themselves; the checks at the end need them to exist.
    std::filesystem::create_directories(folder_ / "data/Trash/files");
    std::filesystem::create_directories(folder_ / "data/Trash/info");
    // keep is a plain file, so opening it as the folder of inside fails. The last case gets
    // furthest: its info file is written before the kernel refuses to rename a folder to a place
    // below itself, so the empty info folder at the end shows that the file was discarded.
    const struct {
        std::string path;
        std::string cause;
    } cases[] = {
        {item("missing"), "No such file or directory"},
        {item("keep/inside"), "Not a directory"},
        {"", "it is not an item that can be moved"},
        {"/", "it is not an item that can be moved"},
        {item(longName), "can't write its info file: File name too long"},
        {folder_ / "data/Trash", "Invalid argument"},  // the Trash into itself
    };
    for (const auto& c : cases) {
        const TrashOutcome outcome = moveToUserTrash(c.path);
        EXPECT_EQ(outcome.status, Status::failed) << c.path;
        EXPECT_EQ(outcome.trashedPath, "");
        EXPECT_NE(outcome.errorText.find("couldn't be moved to the Trash: " + c.cause), std::string::npos)
            << outcome.errorText;
        EXPECT_EQ(outcome.errorText.find('\n'), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::exists(item("keep")));
    EXPECT_TRUE(std::filesystem::exists(item(longName)));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "data/Trash/files"));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "data/Trash/info"));
}

// Root's items, trashed by uid 65534: refused, and no Trash is left behind, neither its home
// Trash nor the `.Trash-UID` at the top of another file system.
TEST_F(UserTrashTest, RefusedMovesAreNotPermittedAndLeaveNoTrash) {
    std::filesystem::create_directories(folder_ / "data");
    // The other user owns data and can make a Trash in it. Its absence afterwards therefore shows
    // that the refused moves cleaned up, not that nothing could be made. data itself was there
    // before, so it has to stay.
    ASSERT_EQ(chown((folder_ / "data").c_str(), 65534, 65534), 0);
    std::filesystem::create_directory(folder_ / "rootonly");
    writeFile(folder_ / "rootonly/x", "x");
    std::filesystem::create_directory(folder_ / "sticky");
    // In a sticky folder anyone may add entries, but renaming one away takes its owner, the
    // folder's owner or a privileged process. That refusal is EPERM, while the missing write
    // permission on rootonly gives EACCES; both have to count as notPermitted.
    ASSERT_EQ(chmod((folder_ / "sticky").c_str(), 01777), 0);
    writeFile(folder_ / "sticky/y", "y");
    const std::string mnt = folder_ / "mnt";
    std::filesystem::create_directory(mnt);

    ChildSetup asNobody;
    asNobody.asNobody = true;
    asNobody.privateMounts = true;
    asNobody.beforeDrop = [&] {
        // Mode 1777 lets the other user make .Trash-65534 at the top, so the refused move has one
        // to remove.
        mountTmpfs(mnt, "mode=1777");
        std::filesystem::create_directory(mnt + "/rootonly");
        writeFile(mnt + "/rootonly/z", "z");
    };
    const ChildOutcome child = runInChild(asNobody, [&] {
        // Failures are collected as text because an expectation that fails in the child would not
        // be counted by this process.
        std::string failures;
        const struct {
            std::string path;
            std::string cause;
        } cases[] = {
            {folder_ / "rootonly/x", "Permission denied"},
            {folder_ / "sticky/y", "Operation not permitted"},
            {mnt + "/rootonly/z", "Permission denied"},
        };
        for (const auto& c : cases) {
            const TrashOutcome outcome = moveToUserTrash(c.path);
            if (outcome.status != Status::notPermitted) failures += c.path + ": not notPermitted\n";
            if (outcome.errorText != "\"" + c.path + "\" couldn't be moved to the Trash: " + c.cause) {
                failures += outcome.errorText + "\n";
            }
        }
        // Checked in the child, as its private mount can't be seen from outside.
        if (readFile(mnt + "/rootonly/z") != "z") failures += "z moved\n";
        if (std::filesystem::exists(mnt + "/.Trash-65534")) failures += "a Trash left on the other file system\n";
        return failures;
    });
    EXPECT_TRUE(child.ok) << child.stderrText;
    EXPECT_EQ(child.result, "");
    EXPECT_EQ(readFile(folder_ / "rootonly/x"), "x");
    EXPECT_EQ(readFile(folder_ / "sticky/y"), "y");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "data/Trash"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "data"));
}

TEST_F(UserTrashTest, OtherFileSystemsUseTheirTopTrash) {
    // A space in the mount point: mountinfo writes it escaped.
    const std::string mnt = folder_ / "mnt point";
    std::filesystem::create_directory(mnt);
    ChildSetup withTmpfs;
    withTmpfs.privateMounts = true;
    withTmpfs.beforeDrop = [&] { mountTmpfs(mnt); };
    const ChildOutcome child = runInChild(withTmpfs, [&] {
        std::string failures;
        std::filesystem::create_directories(mnt + "/dir");
        writeFile(mnt + "/dir/a b.txt", "a");
        const std::string trash = mnt + "/.Trash-" + std::to_string(getuid());
        const TrashOutcome outcome = moveToUserTrash(mnt + "/dir/a b.txt");
        if (outcome.trashedPath != trash + "/files/a b.txt") failures += "moved to " + outcome.trashedPath + "\n";
        // From the top of the file system, so that it can be mounted elsewhere.
        if (infoPath(trash + "/info/a b.txt.trashinfo") != "dir/a%20b.txt") failures += "wrong info file\n";
        struct stat status {};
        if (stat(trash.c_str(), &status) != 0 || (status.st_mode & 07777) != 0700) failures += "Trash not 0700\n";
        const std::vector<std::string> listed = trashList();
        if (listed.size() != 1 || !listed[0].ends_with(" " + mnt + "/dir/a b.txt"))
            failures += "trash-list missed it\n";

        // A `.Trash-UID` that is a link, or someone else's, is never used.
        writeFile(mnt + "/dir/kept", "kept");
        // The renamed Trash is complete and the user's own, so being reached through a link is the
        // one reason left to refuse it.
        std::filesystem::rename(trash, mnt + "/old");
        std::filesystem::create_directory_symlink(mnt + "/old", trash);
        if (moveToUserTrash(mnt + "/dir/kept").status != Status::failed) failures += "used a linked Trash\n";
        std::filesystem::remove(trash);
        std::filesystem::create_directory(trash);
        chown(trash.c_str(), 65534, 65534);
        const TrashOutcome foreign = moveToUserTrash(mnt + "/dir/kept");
        if (foreign.errorText.find("is not the user's own") == std::string::npos) failures += foreign.errorText + "\n";
        // The owner is checked before files and info are made, so a foreign folder has to stay
        // empty.
        if (!std::filesystem::exists(mnt + "/dir/kept") || !std::filesystem::is_empty(trash)) failures += "changed\n";
        return failures;
    });
    EXPECT_TRUE(child.ok) << child.stderrText;
    EXPECT_EQ(child.result, "");
}

TEST_F(UserTrashTest, TrashCliListsAndRestoresWhatWasMoved) {
    // A space, a percent sign and bytes above 127 exercise the escaping of the Path line; a wrong
    // escape would show as a wrong path in trash-list.
    const std::vector<std::string> names = {"a b%c.txt", "caf\xC3\xA9", "Folder"};
    writeFile(item(names[0]), "a");
    writeFile(item(names[1]), "cafe");
    std::filesystem::create_directories(item("Folder/inside"));
    for (const std::string& name : names) ASSERT_EQ(moveToUserTrash(item(name)).status, Status::moved) << name;

    const std::vector<std::string> listed = trashList();
    ASSERT_EQ(listed.size(), names.size());
    // "YYYY-MM-DD hh:mm:ss PATH", once for each.
    const std::regex date("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
    for (const std::string& name : names) {
        const auto listedOnce = [&](const std::string& line) {
            // Date, space, time and closing space take 10 + 1 + 8 + 1 = 20 characters, and
            // regex_match needs that whole prefix to fit.
            return line.ends_with(" " + item(name)) && std::regex_match(line.substr(0, 20), date);
        };
        EXPECT_EQ(std::count_if(listed.begin(), listed.end(), listedOnce), 1) << name;
    }

    // One item was trashed from this path, so the answer 0 picks it from the tool's numbered list.
    const auto restored = runTool({"/usr/bin/trash-restore", item(names[1])}, "0");
    EXPECT_EQ(restored.exitCode, 0) << restored.out << restored.err;
    EXPECT_EQ(readFile(item(names[1])), "cafe");
    EXPECT_FALSE(std::filesystem::exists(info(names[1])));
    EXPECT_FALSE(std::filesystem::exists(trashed(names[1])));
    EXPECT_EQ(trashList().size(), names.size() - 1);
}

}  // namespace
}  // namespace brisel::trash
