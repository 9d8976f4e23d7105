#include "trash_operation.h"

#include <ctime>

#include "trash_info_file.h"
#include "unique_destination_url.h"

namespace brisel::helper {

void trashItem(const FileManager& fileManager, const std::string& path, const std::optional<FileURL>& trashDirectory,
               const PrivilegedHelperProtocol::TrashReply& reply) {
  const FileURL source = FileURL::fileURLWithPath(path).standardized();
  const FileURL trash = trashDirectory ? *trashDirectory : fileManager.currentUserTrashDirectory();
  const std::string itemName = source.lastPathComponent();
  const FileURL preferred = trash.appendingPathComponent(itemName);
  // An empty path and the root have no name to number; naming them would look
  // outside the trash folder. Their move fails on its own ("/" is busy, "" names
  // nothing) and never replaces anything.
  const bool hasItemName = !itemName.empty() && itemName != "/";
  const FileURL destination = hasItemName ? uniqueDestinationURL(fileManager, preferred) : preferred;
  // In a freedesktop.org Trash, the info file goes first, as desktop trash
  // tools do, so that they see the name as taken. Whether it could be written
  // or not, the move goes ahead: moving the item is the job.
  std::optional<TrashInfoFile> info;
  if (hasItemName) {
    info = TrashInfoFile::write(trash.path(), destination.lastPathComponent(), source.path(), std::time(nullptr));
  }
  if (const auto error = fileManager.moveItem(source, destination)) {
    if (info) info->discard();
    reply(false, error->localizedDescription, std::nullopt);
    return;
  }
  reply(true, std::nullopt, destination);
}

}  // namespace brisel::helper
