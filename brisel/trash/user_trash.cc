#include "user_trash.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <variant>

#include "file_manager.h"
#include "file_url.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "platform/trash_folders.h"
#include "trash_info_file.h"
#include "unique_destination_url.h"

namespace brisel::trash {
namespace {

using helper::FileURL;
using helper::TrashInfoFile;
using platform::UniqueFd;

// The item as found: its folder, open, and its name there.
struct Item {
  std::string path;  // absolute and standardized
  std::string name;
  UniqueFd folder;
};

// A Trash's `files` folder, open.
struct TrashFolder {
  std::string filesPath;
  UniqueFd files;
  std::string topDirectory;  // the mount point of a `.Trash-UID`; empty for the home Trash
};

// Why something failed: the errno value and a text for the error line.
struct Failure {
  int errorNumber;
  std::string cause;
};

Failure failureFrom(int errorNumber, const std::string& what = "") {
  const std::string text = helper::platform::errorText(errorNumber);
  return {errorNumber, what.empty() ? text : what + ": " + text};
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

bool isPermissionError(int errorNumber) { return errorNumber == EACCES || errorNumber == EPERM; }

TrashOutcome outcomeOf(const std::string& path, const Failure& failure) {
  const auto status =
      isPermissionError(failure.errorNumber) ? TrashOutcome::Status::notPermitted : TrashOutcome::Status::failed;
  return {status, "", quoted(path) + " couldn't be moved to the Trash: " + failure.cause};
}

std::variant<Item, Failure> findItem(const std::string& path) {
  const FileURL url = FileURL::fileURLWithPath(path).standardized();
  Item item{url.path(), url.lastPathComponent(), {}};
  // The root and an empty path have no folder to be moved out of.
  if (item.name.empty() || item.name == "/") return Failure{EINVAL, "it is not an item that can be moved"};
  item.folder = platform::openFolder(url.deletingLastPathComponent().path());
  if (!item.folder.valid()) return failureFrom(errno);
  if (!platform::entryExists(item.folder.get(), item.name)) return failureFrom(errno);
  return item;
}

std::variant<TrashFolder, Failure> homeTrash(const std::string& trashPath) {
  for (const char* folder : {"/files", "/info"}) {
    if (const int error = platform::makeFolders(trashPath + folder)) {
      return failureFrom(error, "can't make " + quoted(trashPath + folder));
    }
  }
  TrashFolder trash{trashPath + "/files", platform::openFolder(trashPath + "/files"), ""};
  if (!trash.files.valid()) return failureFrom(errno, "can't open " + quoted(trash.filesPath));
  return trash;
}

std::variant<TrashFolder, Failure> topDirectoryTrash(std::uint64_t mountId) {
  const auto mountPoint = platform::mountPointOf(mountId);
  if (!mountPoint) return failureFrom(errno, "can't find the top of its file system");
  const UniqueFd top = platform::openFolder(*mountPoint);
  // Something mounted over it since hides the top from this path.
  if (!top.valid() || platform::mountIdOf(top.get()) != mountId) {
    return failureFrom(top.valid() ? EXDEV : errno, "can't reach the top of its file system " + quoted(*mountPoint));
  }
  const std::string name = ".Trash-" + std::to_string(platform::currentUser());
  const std::string trashPath = (*mountPoint == "/" ? "" : *mountPoint) + "/" + name;
  if (const int error = platform::makeFolder(top.get(), name)) {
    return failureFrom(error, "can't make " + quoted(trashPath));
  }
  const UniqueFd trash = platform::openFolderAt(top.get(), name);
  if (!trash.valid()) return failureFrom(errno, "can't open " + quoted(trashPath));
  // Anyone who can write the top folder can put a folder of this name there:
  // only one of the user's own is used.
  uid_t owner = 0;
  gid_t group = 0;
  if (!platform::ownerOf(trash.get(), owner, group) || owner != platform::currentUser()) {
    return Failure{EEXIST, quoted(trashPath) + " is not the user's own"};
  }
  for (const char* folder : {"files", "info"}) {
    if (const int error = platform::makeFolder(trash.get(), folder)) {
      return failureFrom(error, "can't make " + quoted(trashPath + "/" + folder));
    }
  }
  TrashFolder found{trashPath + "/files", platform::openFolderAt(trash.get(), "files"), *mountPoint};
  if (!found.files.valid()) return failureFrom(errno, "can't open " + quoted(found.filesPath));
  return found;
}

std::variant<TrashFolder, Failure> trashFolderFor(const Item& item) {
  const auto itemMount = platform::mountIdOf(item.folder.get());
  if (!itemMount) return failureFrom(errno, "can't tell its file system");
  const std::string homeTrashPath = FileURL::fileURLWithPath(helper::platform::currentUserTrashDirectory())
                                        .deletingLastPathComponent()
                                        .path();
  if (platform::mountIdOfNearestExisting(homeTrashPath) == itemMount) return homeTrash(homeTrashPath);
  return topDirectoryTrash(*itemMount);
}

// The info file's Path: absolute in the home Trash; in a `.Trash-UID`, from
// the top of the file system, so that the item can be put back wherever the
// volume is mounted next time.
std::string originalPathFor(const Item& item, const TrashFolder& trash) {
  if (trash.topDirectory.empty()) return item.path;
  const auto folder = platform::physicalPathOf(item.folder.get());
  if (!folder) return item.path;
  const std::string physical = (*folder == "/" ? "" : *folder) + "/" + item.name;
  if (trash.topDirectory == "/") return physical.substr(1);
  if (physical.starts_with(trash.topDirectory + "/")) return physical.substr(trash.topDirectory.size() + 1);
  return item.path;
}

}  // namespace

std::string trashFilesDirectoryFor(const std::string& path, std::string& errorText) {
  auto item = findItem(path);
  if (auto* failure = std::get_if<Failure>(&item)) {
    errorText = outcomeOf(path, *failure).errorText;
    return "";
  }
  auto trash = trashFolderFor(std::get<Item>(item));
  if (auto* failure = std::get_if<Failure>(&trash)) {
    errorText = outcomeOf(path, *failure).errorText;
    return "";
  }
  return std::get<TrashFolder>(trash).filesPath;
}

TrashOutcome moveToUserTrash(const std::string& path) {
  auto found = findItem(path);
  if (auto* failure = std::get_if<Failure>(&found)) return outcomeOf(path, *failure);
  const Item& item = std::get<Item>(found);
  auto located = trashFolderFor(item);
  if (auto* failure = std::get_if<Failure>(&located)) {
    // Not being able to make the Trash is no refusal of the move itself.
    TrashOutcome outcome = outcomeOf(item.path, *failure);
    outcome.status = TrashOutcome::Status::failed;
    return outcome;
  }
  const TrashFolder& trash = std::get<TrashFolder>(located);

  const FileURL preferred = FileURL::fileURLWithPath(trash.filesPath + "/").appendingPathComponent(item.name);
  const FileURL destination = helper::uniqueDestinationURL(helper::FileManager::defaultManager(), preferred);
  const std::string trashedName = destination.lastPathComponent();

  // The info file first: it claims the name for other trash tools, and
  // without it the desktop could neither list nor restore the item.
  TrashInfoFile info =
      TrashInfoFile::write(trash.files.get(), trashedName, originalPathFor(item, trash), std::time(nullptr));
  if (info.status() != TrashInfoFile::Status::written) {
    const int error = info.status() == TrashInfoFile::Status::notATrash ? ENOENT : info.errorNumber();
    TrashOutcome outcome = outcomeOf(item.path, failureFrom(error, "can't write its info file"));
    outcome.status = TrashOutcome::Status::failed;
    return outcome;
  }
  const int error = platform::renameWithoutReplacing(item.folder.get(), item.name, trash.files.get(), trashedName);
  if (error != 0) {
    info.discard();
    if (error == EXDEV) {
      // The Trash was chosen on the item's own mount; only a mount changed
      // meanwhile gets here. Nothing is copied.
      return outcomeOf(item.path, failureFrom(error, "its Trash is no longer on its file system"));
    }
    return outcomeOf(item.path, failureFrom(error));
  }
  return {TrashOutcome::Status::moved, destination.path(), ""};
}

}  // namespace brisel::trash
