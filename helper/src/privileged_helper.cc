#include "privileged_helper.h"

#include "file_manager.h"
#include "ipc/connection.h"
#include "privileged_helper_messages.h"
#include "trash_authorization.h"
#include "trash_operation.h"

namespace brisel::helper {

void PrivilegedHelper::pingWithReply(PingReply reply) { reply("pong"); }

void PrivilegedHelper::trashItemAtPath(const std::optional<std::string>& path,
                                       const std::optional<FileURL>& trashDirectory, bool allowUserInteraction,
                                       TrashReply reply) {
    const ipc::Connection* connection = ipc::Connection::current();
    // Only a connection's peer can be authorized; a message from nowhere is refused.
    if (connection == nullptr) {
        reply(false,
              messages::notAuthorizedText(path.value_or(""), trashDirectory ? trashDirectory->path() : "",
                                          "no requesting process"),
              std::nullopt);
        return;
    }
    const Requester requester = requesterFor(connection->peerProcess(), allowUserInteraction);
    trashItem(FileManager::defaultManager(), path.value_or(std::string()), trashDirectory, requester, std::move(reply));
}

}  // namespace brisel::helper
