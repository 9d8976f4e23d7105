#include "privileged_helper.h"

#include "file_manager.h"
#include "trash_operation.h"

namespace brisel::helper {

void PrivilegedHelper::pingWithReply(PingReply reply) { reply("pong"); }

void PrivilegedHelper::trashItemAtPath(const std::optional<std::string>& path,
                                       const std::optional<FileURL>& trashDirectory, TrashReply reply) {
  const MoveAuthorization allowEverything = [](const std::string&, const std::string&) {
    return std::optional<std::string>();
  };
  trashItem(FileManager::defaultManager(), path.value_or(std::string()), trashDirectory, allowEverything,
            std::move(reply));
}

}  // namespace brisel::helper
