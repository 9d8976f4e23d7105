#include "user_trash.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "file_url.h"
#include "platform/file_system.h"
#include "platform/open_folder.h"
#include "platform/trash_folders.h"
#include "platform/trash_info_folder.h"
#include "trash_info_file.h"
#include "unique_destination_url.h"

namespace brisel::trash {
namespace {

using helper::FileURL;
using helper::TrashInfoFile;
using helper::platform::OpenFolder;
using platform::UniqueFd;

// The item as found: its folder, open, and its name there.
struct Item {
    std::string path;  // absolute and standardized
    std::string name;
    OpenFolder folder;
};

// A Trash's `files` folder, open.
struct TrashFolder {
    OpenFolder files;
    std::string topDirectory;  // the mount point of a `.Trash-UID`; empty for the home Trash
};

// The folders one move made for its Trash. Unless kept, they go again (those still empty) when
// it ends, so a move that does not happen leaves no Trash behind.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        for (auto folder = paths.rbegin(); folder != paths.rend(); ++folder) platform::removeEmptyFolder(*folder);
    }

    void keep() { paths.clear(); }

    std::vector<std::string> paths;  // outermost first
};

// Why something failed: the errno value and a text for the error line.
struct Failure {
    int errorNumber;
    std::string cause;
};

Failure failureFrom(int errorNumber, const std::string& what = "") {
    const std::string text = platform::errorText(errorNumber);
    return {errorNumber, what.empty() ? text : what + ": " + text};
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// notPermitted for a refusal for lack of permission, else failed.
TrashOutcome outcomeOf(const std::string& path, const Failure& failure) {
    const bool refused = failure.errorNumber == EACCES || failure.errorNumber == EPERM;
    return {refused ? TrashOutcome::Status::notPermitted : TrashOutcome::Status::failed, "",
            quoted(path) + " couldn't be moved to the Trash: " + failure.cause};
}

// Failed, whatever the cause: a Trash that can't be made or written is no
// refusal of the move itself, and the helper could not help with it.
TrashOutcome failedOutcomeOf(const std::string& path, const Failure& failure) {
    TrashOutcome outcome = outcomeOf(path, failure);
    outcome.status = TrashOutcome::Status::failed;
    return outcome;
}

std::variant<Item, Failure> findItem(const std::string& path) {
    const FileURL url = FileURL::fileURLWithPath(path).standardized();
    const std::string name = url.lastPathComponent();
    // The root and an empty path have no folder to be moved out of.
    if (name.empty() || name == "/") return Failure{EINVAL, "it is not an item that can be moved"};
    int errorNumber = 0;
    auto folder = OpenFolder::open(url.deletingLastPathComponent().path(), errorNumber);
    if (!folder) return failureFrom(errorNumber);
    if (!helper::platform::entryExists(folder->fd(), name)) return failureFrom(errno);
    return Item{url.path(), name, std::move(*folder)};
}

std::variant<TrashFolder, Failure> homeTrash(const std::string& trashPath, std::vector<std::string>& made) {
    for (const std::string& folder : {trashPath + "/files", trashPath + "/info"}) {
        if (const int error = platform::makeFolders(folder, made)) {
            return failureFrom(error, "can't make " + quoted(folder));
        }
    }
    int errorNumber = 0;
    auto files = OpenFolder::open(trashPath + "/files", errorNumber);
    if (!files) return failureFrom(errorNumber, "can't open " + quoted(trashPath + "/files"));
    return TrashFolder{std::move(*files), ""};
}

std::variant<TrashFolder, Failure> topDirectoryTrash(std::uint64_t mountId, std::vector<std::string>& made) {
    const auto mountPoint = platform::mountPointOf(mountId);
    if (!mountPoint) return failureFrom(errno, "can't find the top of its file system");
    int errorNumber = 0;
    const auto top = OpenFolder::open(*mountPoint, errorNumber);
    // Something mounted over it since hides the top from this path.
    if (!top || platform::mountIdOf(top->fd()) != mountId) {
        return failureFrom(top ? EXDEV : errorNumber, "can't reach the top of its file system " + quoted(*mountPoint));
    }
    const std::string name = ".Trash-" + std::to_string(platform::currentUser());
    const std::string trashPath = top->pathOf(name);
    bool madeTrash = false;
    if (const int error = platform::makeFolder(top->fd(), name, madeTrash))
        return failureFrom(error, "can't make " + quoted(trashPath));
    if (madeTrash) made.push_back(trashPath);
    const UniqueFd trash = platform::openFolderAt(top->fd(), name);
    if (!trash.valid()) return failureFrom(errno, "can't open " + quoted(trashPath));
    // Anyone who can write the top folder can put a folder of this name there:
    // only one of the user's own is used.
    uid_t owner = 0;
    gid_t group = 0;
    if (!helper::platform::ownerOf(trash.get(), owner, group) || owner != platform::currentUser()) {
        return Failure{EEXIST, quoted(trashPath) + " is not the user's own"};
    }
    for (const char* folder : {"files", "info"}) {
        bool madeFolder = false;
        if (const int error = platform::makeFolder(trash.get(), folder, madeFolder)) {
            return failureFrom(error, "can't make " + quoted(trashPath + "/" + folder));
        }
        if (madeFolder) made.push_back(trashPath + "/" + folder);
    }
    auto files = OpenFolder::open(trashPath + "/files", errorNumber);
    if (!files || !platform::isEntryOf(trash.get(), "files", files->fd())) {
        return failureFrom(files ? ENOTDIR : errorNumber, "can't open " + quoted(trashPath + "/files"));
    }
    return TrashFolder{std::move(*files), *mountPoint};
}

std::string homeTrashPath() {
    return FileURL::fileURLWithPath(helper::platform::currentUserTrashDirectory()).deletingLastPathComponent().path();
}

// made: the folders this call makes for it.
std::variant<TrashFolder, Failure> trashFolderFor(const Item& item, std::vector<std::string>& made) {
    const auto itemMount = platform::mountIdOf(item.folder.fd());
    if (!itemMount) return failureFrom(errno, "can't tell its file system");
    const std::string homeTrashPath = trash::homeTrashPath();
    if (platform::mountIdOfNearestExisting(homeTrashPath) == itemMount) return homeTrash(homeTrashPath, made);
    return topDirectoryTrash(*itemMount, made);
}

// The info file's Path: absolute in the home Trash; in a `.Trash-UID`, from
// the top of the file system, so that the item can be put back wherever the
// volume is mounted next time.
std::string originalPathFor(const Item& item, const TrashFolder& trash) {
    if (trash.topDirectory.empty()) return item.path;
    const auto folder = item.folder.resolvedPath();
    if (!folder) return item.path;
    const std::string resolved = helper::platform::joinPath(*folder, item.name);
    if (trash.topDirectory == "/") return resolved.substr(1);
    if (resolved.starts_with(trash.topDirectory + "/")) return resolved.substr(trash.topDirectory.size() + 1);
    return item.path;
}

}  // namespace

std::string trashFilesDirectoryFor(const std::string& path, std::string& errorText) {
    const auto item = findItem(path);
    if (const auto* failure = std::get_if<Failure>(&item)) {
        errorText = outcomeOf(path, *failure).errorText;
        return "";
    }
    std::vector<std::string> made;  // kept: the Trash is wanted for a move to come
    const auto trash = trashFolderFor(std::get<Item>(item), made);
    if (const auto* failure = std::get_if<Failure>(&trash)) {
        errorText = outcomeOf(path, *failure).errorText;
        return "";
    }
    return std::get<TrashFolder>(trash).files.path();
}

std::string trashFilesDirectoryForItemOrHome(const std::string& path, std::string& errorText) {
    if (std::holds_alternative<Item>(findItem(path))) return trashFilesDirectoryFor(path, errorText);
    std::vector<std::string> made;
    const auto trash = homeTrash(homeTrashPath(), made);
    if (const auto* failure = std::get_if<Failure>(&trash)) {
        errorText = outcomeOf(path, *failure).errorText;
        return "";
    }
    return std::get<TrashFolder>(trash).files.path();
}

TrashOutcome moveToUserTrash(const std::string& path) {
    const auto found = findItem(path);
    if (const auto* failure = std::get_if<Failure>(&found)) return outcomeOf(path, *failure);
    const Item& item = std::get<Item>(found);
    MadeFolders made;
    const auto located = trashFolderFor(item, made.paths);
    if (const auto* failure = std::get_if<Failure>(&located)) return failedOutcomeOf(item.path, *failure);
    const TrashFolder& trash = std::get<TrashFolder>(located);

    const FileURL preferred = FileURL::fileURLWithPath(trash.files.path() + "/").appendingPathComponent(item.name);
    const FileURL destination = helper::uniqueDestinationURL(trash.files, preferred);
    const std::string trashedName = destination.lastPathComponent();

    // The info file first: it claims the name for other trash tools, and
    // without it the desktop could neither list nor restore the item.
    TrashInfoFile info =
        TrashInfoFile::write(trash.files.fd(), trashedName, originalPathFor(item, trash), std::time(nullptr));
    if (info.status() != TrashInfoFile::Status::written) {
        const int error = info.status() == TrashInfoFile::Status::notATrash ? ENOENT : info.errorNumber();
        return failedOutcomeOf(item.path, failureFrom(error, "can't write its info file"));
    }
    const int error = platform::renameWithoutReplacing(item.folder.fd(), item.name, trash.files.fd(), trashedName);
    if (error != 0) {
        info.discard();
        // The Trash was chosen on the item's own mount; only a mount changed
        // meanwhile gets here. Nothing is copied.
        if (error == EXDEV)
            return failedOutcomeOf(item.path, failureFrom(error, "its Trash is not on its file system"));
        return outcomeOf(item.path, failureFrom(error));
    }
    made.keep();
    return {TrashOutcome::Status::moved, destination.path(), ""};
}

}  // namespace brisel::trash
