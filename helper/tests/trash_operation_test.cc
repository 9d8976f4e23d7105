/*
 * Runs trashItem on real temporary folders and compares its reply with what is left on disk. The
 * `trash` helpers turn the callback's answer into a Reply that a test can inspect after the call.
 * Several tests change the folders in the middle of an operation: the authorization callback runs
 * once the folders have been looked up but before the move, and RacingFileManager acts between the
 * choice of a name and the move. Together they check that the places authorized are the places
 * used, and that a failure leaves the item where it was.
 */
#include "trash_operation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/unique_fd.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper {
namespace {

// Holds the last answer received. `calls` counts the answers, so a test can tell a missing or
// repeated answer from a single one.
struct Reply {
    int calls = 0;
    bool success = false;
    std::optional<std::string> errorText;
    std::optional<FileURL> newLocation;
};

// An empty optional means the move is allowed; a string refuses it and becomes the error text of
// the reply.
const MoveAuthorization kAllowEverything = [](const MoveRequest&) { return std::optional<std::string>(); };

// The callback writes into a local variable by reference and the result is returned right after,
// so trashItem has to answer before it returns. An answer given later would write to a variable
// that no longer exists.
Reply trash(const FileManager& manager, const std::string& path, const std::optional<FileURL>& trashDirectory,
            const Requester& asking) {
    Reply reply;
    trashItem(
        manager, path, trashDirectory, asking,
        [&](bool success, const std::optional<std::string>& errorText, const std::optional<FileURL>& newLocation) {
            ++reply.calls;
            reply.success = success;
            reply.errorText = errorText;
            reply.newLocation = newLocation;
        });
    return reply;
}

// A lambda as the last argument selects this overload, while a Requester selects the one above,
// which is how a test asks as root.
Reply trash(const FileManager& manager, const std::string& path, const std::optional<FileURL>& trashDirectory,
            const MoveAuthorization& authorize = kAllowEverything) {
    // A requester other than root, whom `authorize` answers.
    return trash(manager, path, trashDirectory, Requester{authorize, false});
}

// Takes the chosen name just before the move, as if another request had got
// there first after the naming step looked.
class RacingFileManager : public FileManager {
public:
    std::optional<FileError> moveItem(const platform::OpenFolder& fromFolder, const std::string& fromName,
                                      const platform::OpenFolder& toFolder, const std::string& toName,
                                      const platform::CopyRules& rules) const override {
        // O_EXCL creates the file only if the name is still free, so an existing entry is left as
        // it is and the move goes ahead regardless. Going through the folder's descriptor puts the
        // rival file in the very folder that the move will use.
        const int taken = openat(toFolder.fd(), toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (taken >= 0) {
            (void)!write(taken, "old", 3);
            close(taken);
        }
        return FileManager::moveItem(fromFolder, fromName, toFolder, toName, rules);
    }
};

// T is empty when the name is chosen, so report.pdf is picked and then taken by the racing
// manager. The operation answers with a failure instead of trying "report 1.pdf", and both files
// keep their text.
TEST(TrashOperationTest, NameTakenAfterNamingIsNotOverwritten) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "T");
    writeFile(folder / "report.pdf", "new");
    const RacingFileManager manager;
    const Reply reply = trash(manager, folder / "report.pdf", FileURL::fileURLWithPath(folder / "T"));
    EXPECT_EQ(reply.calls, 1);
    EXPECT_FALSE(reply.success);
    EXPECT_NE(reply.errorText.value_or("").find("File exists"), std::string::npos);
    EXPECT_FALSE(reply.newLocation);
    EXPECT_EQ(readFile(folder / "T/report.pdf"), "old");
    EXPECT_EQ(readFile(folder / "report.pdf"), "new");
}

TEST(TrashOperationTest, EmptyPathAndRootAreAnsweredWithoutLookingOutside) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "T");
    const struct {
        const char* path;
        const char* cause;
    } cases[] = {
        {"", "No such file or directory"}, {"/", "Device or resource busy"}, {"//", "Device or resource busy"}};
    // These paths name no item inside a parent folder, so they are answered before authorization:
    // `asked` stays false although the callback would allow the move. "//" shows that repeated
    // slashes count as the root too.
    for (const auto& c : cases) {
        bool asked = false;
        const Reply reply = trash(FileManager::defaultManager(), c.path, FileURL::fileURLWithPath(folder / "T"),
                                  [&](const MoveRequest&) {
                                      asked = true;
                                      return std::optional<std::string>();
                                  });
        EXPECT_EQ(reply.calls, 1) << c.path;
        EXPECT_FALSE(reply.success) << c.path;
        EXPECT_NE(reply.errorText.value_or("").find(c.cause), std::string::npos) << c.path << ": " << *reply.errorText;
        EXPECT_FALSE(asked) << c.path;
        EXPECT_TRUE(std::filesystem::is_empty(folder / "T")) << c.path;
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "T"));
}

// What is authorized is where the folders really are, links resolved.
TEST(TrashOperationTest, AuthorizationSeesTheResolvedPlaces) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directories(folder / "real/items");
    std::filesystem::create_directories(folder / "real/T");
    std::filesystem::create_directory_symlink(folder / "real", folder / "via");
    writeFile(folder / "real/items/report.pdf");
    std::string itemPath, trashPath;
    // Both paths go through the link `via`. Were the callback given those, a rule about `real`
    // could be passed by under another name, so it gets real/items/report.pdf and real/T instead.
    const Reply reply = trash(FileManager::defaultManager(), folder / "via/items/report.pdf",
                              FileURL::fileURLWithPath(folder / "via/T"), [&](const MoveRequest& request) {
                                  itemPath = request.itemPath;
                                  trashPath = request.trashDirectoryPath;
                                  return std::optional<std::string>();
                              });
    EXPECT_TRUE(reply.success) << reply.errorText.value_or("");
    EXPECT_EQ(itemPath, folder / "real/items/report.pdf");
    EXPECT_EQ(trashPath, folder / "real/T");
    // The reply names the place the way the request did.
    EXPECT_EQ(reply.newLocation->path(), folder / "via/T/report.pdf");
    EXPECT_TRUE(std::filesystem::exists(folder / "real/T/report.pdf"));
}

TEST(TrashOperationTest, RefusalMovesNothing) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "T");
    writeFile(folder / "report.pdf");
    // The refusal's text has to arrive unchanged, with no new location, since a caller has nothing
    // else to tell it from a failed move.
    const Reply reply =
        trash(FileManager::defaultManager(), folder / "report.pdf", FileURL::fileURLWithPath(folder / "T"),
              [](const MoveRequest&) { return std::optional<std::string>("no"); });
    EXPECT_EQ(reply.calls, 1);
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.errorText, "no");
    EXPECT_FALSE(reply.newLocation);
    EXPECT_TRUE(std::filesystem::exists(folder / "report.pdf"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "T"));
}

// Whether a folder exists is told only to someone allowed to ask about it.
TEST(TrashOperationTest, AFolderThatCanNotBeOpenedIsAuthorizedAsGiven) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "T");
    writeFile(folder / "here.txt");
    const struct {
        std::string path;
        std::string trashFolder;
    } cases[] = {{folder / "missing/item", folder / "T"}, {folder / "here.txt", folder / "missing-trash"}};
    for (const auto& c : cases) {
        std::string askedItem, askedTrash;
        const MoveAuthorization refuse = [&](const MoveRequest& request) {
            askedItem = request.itemPath;
            askedTrash = request.trashDirectoryPath;
            return std::optional<std::string>("refused");
        };
        // While the request is refused, the reply carries the refusal alone, so it does not give
        // away that the folder is missing. The callback sees the path as given because there is no
        // opened folder to resolve it from.
        Reply reply = trash(FileManager::defaultManager(), c.path, FileURL::fileURLWithPath(c.trashFolder), refuse);
        EXPECT_EQ(reply.errorText, "refused") << c.path;
        EXPECT_EQ(askedItem, c.path);
        EXPECT_EQ(askedTrash, c.trashFolder);
        // Once allowed, the same request reports the real cause.
        reply = trash(FileManager::defaultManager(), c.path, FileURL::fileURLWithPath(c.trashFolder));
        EXPECT_NE(reply.errorText.value_or("").find("No such file or directory"), std::string::npos) << c.path;
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "here.txt"));
}

// Both folders are swapped for links to other folders after they were checked:
// the move still takes the item from the checked folder into the checked Trash.
TEST(TrashOperationTest, FoldersSwappedAfterTheCheckDoNotRedirectTheMove) {
    TempTree folder{TreeAccess::Everyone};
    for (const char* name : {"items", "T", "protected", "elsewhere"}) std::filesystem::create_directory(folder / name);
    writeFile(folder / "items/report.pdf", "checked");
    writeFile(folder / "protected/report.pdf", "protected");
    // By the time the callback runs, both folders are open, and a descriptor stays with its folder
    // through a rename. Looking the paths up again after the swap would take protected/report.pdf
    // and put it into `elsewhere`; working from the descriptors moves the checked item into what
    // is now T.checked.
    const Reply reply = trash(FileManager::defaultManager(), folder / "items/report.pdf",
                              FileURL::fileURLWithPath(folder / "T"), [&](const MoveRequest&) {
                                  std::filesystem::rename(folder / "items", folder / "items.checked");
                                  std::filesystem::create_directory_symlink(folder / "protected", folder / "items");
                                  std::filesystem::rename(folder / "T", folder / "T.checked");
                                  std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "T");
                                  return std::optional<std::string>();
                              });
    EXPECT_TRUE(reply.success) << reply.errorText.value_or("");
    EXPECT_EQ(readFile(folder / "T.checked/report.pdf"), "checked");
    EXPECT_FALSE(std::filesystem::exists(folder / "items.checked/report.pdf"));
    EXPECT_EQ(readFile(folder / "protected/report.pdf"), "protected");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
}

// The item itself is never followed: a link is moved as a link.
TEST(TrashOperationTest, ALinkIsMovedAsALink) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "T");
    std::filesystem::create_directory(folder / "target");
    writeFile(folder / "target/file", "kept");
    std::filesystem::create_directory_symlink(folder / "target", folder / "link");
    // With the trailing slash, a plain system lookup of "link/" would go on to the target folder.
    // The operation has to drop it and move the entry `link` itself.
    const Reply reply = trash(FileManager::defaultManager(), folder / "link/", FileURL::fileURLWithPath(folder / "T"));
    EXPECT_TRUE(reply.success) << reply.errorText.value_or("");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "T/link"));
    EXPECT_EQ(readFile(folder / "target/file"), "kept");
    // exists() follows links, but the target is still in place, so false here means that the link
    // itself is gone.
    EXPECT_FALSE(std::filesystem::exists(folder / "link"));
}

// A folder reached through a link, or through /proc's magic links into
// another view of the file system, tells nothing beyond the paths as sent:
// it is not told apart from a folder the requester may not ask about.
TEST(TrashOperationTest, FoldersThatCanNotBeProvenAreRefusedWithThePathsAsSent) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directories(folder / "T");
    std::filesystem::create_directories(folder / "secret/present");
    std::filesystem::create_directory_symlink(folder / "secret", folder / "link");
    writeFile(folder / "item");
    // Has to stay open until the end of the test, since /proc/self/fd/N leads to the folder only
    // while descriptor N is open.
    const platform::UniqueFd held(open((folder / "T").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string viaMagicLink = "/proc/self/fd/" + std::to_string(held.get());
    const std::string trashFolders[] = {folder / "link/missing", folder / "link/missing/.", viaMagicLink};
    for (const std::string& trashFolder : trashFolders) {
        std::optional<MoveRequest> asked;
        const Reply reply = trash(FileManager::defaultManager(), folder / "item", FileURL::fileURLWithPath(trashFolder),
                                  [&](const MoveRequest& request) {
                                      asked = request;
                                      return std::optional<std::string>();
                                  });
        // The callback allows the move, so this failure comes from the operation's own rule. A
        // missing folder behind a link and an existing one behind a magic link give the same text,
        // apart from the path that was sent, and so can't be told apart.
        EXPECT_FALSE(reply.success) << trashFolder;
        EXPECT_EQ(reply.errorText, "Not authorized to move \"" + (folder / "item") + "\" into \"" + trashFolder +
                                       "\": the path leads through a link or out of the helper's view");
        ASSERT_TRUE(asked) << trashFolder;
        // Asked about the paths as given, standardized, never about where they lead.
        EXPECT_EQ(asked->trashDirectoryPath, FileURL::fileURLWithPath(trashFolder).standardized().path());
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "item"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "T"));

    // Root is told the cause.
    const Reply reply = trash(FileManager::defaultManager(), folder / "item", FileURL::fileURLWithPath(viaMagicLink),
                              Requester{kAllowEverything, true});
    EXPECT_FALSE(reply.success);
    EXPECT_NE(reply.errorText.value_or("").find("Too many levels of symbolic links"), std::string::npos);
}

// A Trash's `files` folder moved into another Trash after the check: the info
// file never goes to that other Trash's `info` folder, and nothing moves.
TEST(TrashOperationTest, TheInfoFileStaysInTheAuthorizedTrash) {
    TempTree folder{TreeAccess::Everyone};
    for (const char* name : {"TR/files", "TR/info", "elsewhere/info"})
        std::filesystem::create_directories(folder / name);
    writeFile(folder / "item", "item");
    // Moving `files` changes its parent, so the `info` beside the open folder is now
    // elsewhere/info, which was not authorized. Unlike the plain folder swap above, this has to
    // stop the whole request, because the item would otherwise land in a Trash without its info
    // file.
    const Reply reply = trash(FileManager::defaultManager(), folder / "item",
                              FileURL::fileURLWithPath(folder / "TR/files"), [&](const MoveRequest& request) {
                                  EXPECT_EQ(request.trashDirectoryPath, folder / "TR/files");
                                  std::filesystem::rename(folder / "TR/files", folder / "elsewhere/files");
                                  return std::optional<std::string>();
                              });
    EXPECT_FALSE(reply.success);
    EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere/info"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "TR/info"));
    EXPECT_EQ(readFile(folder / "item"), "item");

    // Left in place, the same request writes the info file beside it.
    std::filesystem::rename(folder / "elsewhere/files", folder / "TR/files");
    // Shows that the failure above came from the rename and not from the way the folders were set
    // up.
    EXPECT_TRUE(
        trash(FileManager::defaultManager(), folder / "item", FileURL::fileURLWithPath(folder / "TR/files")).success);
    EXPECT_TRUE(std::filesystem::exists(folder / "TR/info/item.trashinfo"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere/info"));
}

// Any entry takes a name, a link (dangling or not) too: the answer must not
// tell whether the path a link names exists.
TEST(TrashOperationTest, ALinkInTheTrashFolderTakesItsNameWhereverItLeads) {
    TempTree folder{TreeAccess::Everyone};
    std::filesystem::create_directory(folder / "T");
    writeFile(folder / "present");
    for (const std::string& target : {folder / "present", folder / "missing"}) {
        // In the first round there is nothing to remove, which remove() reports without throwing.
        // In the second it clears the link and the item moved before, so both rounds start with
        // the same free names. It removes a link and not the link's target.
        std::filesystem::remove(folder / "T/item");
        std::filesystem::remove(folder / "T/item 1");
        std::filesystem::create_symlink(target, folder / "T/item");
        // The previous round moved the item away, so it is made anew.
        writeFile(folder / "item");
        const Reply reply =
            trash(FileManager::defaultManager(), folder / "item", FileURL::fileURLWithPath(folder / "T"));
        ASSERT_TRUE(reply.success) << reply.errorText.value_or("");
        // The link takes "item" in both rounds, so the answer is "item 1" whether its target
        // exists or not.
        EXPECT_EQ(reply.newLocation->path(), folder / "T/item 1") << target;
    }
}

}  // namespace
}  // namespace brisel::helper
