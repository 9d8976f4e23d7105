#include "privileged_helper.h"

#include "file_manager.h"
#include "trash_operation.h"

namespace brisel::helper {

void PrivilegedHelper::pingWithReply(PingReply reply) { reply("pong"); }

void PrivilegedHelper::trashItemAtPath(const std::optional<std::string>& path,
                                       const std::optional<FileURL>& trashDirectory, TrashReply reply) {
  trashItem(FileManager::defaultManager(), path.value_or(std::string()), trashDirectory, std::move(reply));
}

}  // namespace brisel::helper
