#include "trash_operation.h"

#include <cerrno>
#include <ctime>

#include "platform/open_folder.h"
#include "trash_info_file.h"
#include "unique_destination_url.h"

namespace brisel::helper {

void trashItem(const FileManager& fileManager, const std::string& path, const std::optional<FileURL>& trashDirectory,
               const MoveAuthorization& authorize, const PrivilegedHelperProtocol::TrashReply& reply) {
  const FileURL source = FileURL::fileURLWithPath(path).standardized();
  const FileURL trash = trashDirectory ? *trashDirectory : fileManager.currentUserTrashDirectory();
  const std::string itemName = source.lastPathComponent();
  const FileURL preferred = trash.appendingPathComponent(itemName);
  const auto fail = [&](int errorNumber) {
    reply(false, moveError(source.path(), preferred.path(), errorNumber).localizedDescription, std::nullopt);
  };
  // An empty path names nothing and the root can't be moved; neither has a
  // name to number, and naming them would look outside the trash folder.
  if (itemName.empty()) return fail(ENOENT);
  if (itemName == "/") return fail(EBUSY);

  // Resolve once: from here on both folders are what was opened now, however
  // their paths change meanwhile.
  int errorNumber = 0;
  const auto itemFolder = platform::OpenFolder::open(source.deletingLastPathComponent().path(), errorNumber);
  const auto trashFolder = itemFolder ? platform::OpenFolder::open(trash.path(), errorNumber) : std::nullopt;
  const auto itemFolderPath = itemFolder ? itemFolder->resolvedPath() : std::nullopt;
  const auto trashFolderPath = trashFolder ? trashFolder->resolvedPath() : std::nullopt;
  if (!itemFolderPath || !trashFolderPath) {
    // A folder that can't be opened, was removed, or lies outside this
    // process's view. Only someone allowed to ask about the paths as given
    // learns why: the error must not tell others what exists where they
    // can't look.
    if (const auto refusal = authorize(source.path(), trash.path())) {
      reply(false, *refusal, std::nullopt);
      return;
    }
    return fail(trashFolder ? ENOENT : errorNumber);
  }
  if (const auto refusal = authorize(platform::joinPath(*itemFolderPath, itemName), *trashFolderPath)) {
    reply(false, *refusal, std::nullopt);
    return;
  }

  const FileURL destination = uniqueDestinationURL(*trashFolder, preferred);
  const std::string destinationName = destination.lastPathComponent();
  // In a freedesktop.org Trash the info file goes first, as desktop trash
  // tools do, so that they see the name as taken. Whether it could be written
  // or not, the move goes ahead: moving the item is the job.
  TrashInfoFile info = TrashInfoFile::write(trashFolder->fd(), destinationName,
                                            platform::joinPath(*itemFolderPath, itemName), std::time(nullptr));
  if (const auto error = fileManager.moveItem(*itemFolder, itemName, *trashFolder, destinationName)) {
    info.discard();
    reply(false, error->localizedDescription, std::nullopt);
    return;
  }
  reply(true, std::nullopt, destination);
}

}  // namespace brisel::helper
