#include "trash_operation.h"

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
  if (const auto error = fileManager.moveItem(source, destination)) {
    reply(false, error->localizedDescription, std::nullopt);
    return;
  }
  reply(true, std::nullopt, destination);
}

}  // namespace brisel::helper
