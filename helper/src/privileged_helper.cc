/*
 * Answers the protocol's two calls for whichever connection the calling thread is handling. A ping
 * is answered directly; a trash request takes its requester from that connection's checked peer,
 * never from the message, and passes it to the trash operation. Exceptions raised before an answer
 * become an error reply, so the client still hears back.
 */
#include "privileged_helper.h"

#include <cerrno>
#include <exception>
#include <new>

#include "file_error.h"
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
    // Whatever one request runs into (memory it can't have, say) is that
    // request's failure alone; the helper serves everyone else on.
    bool answered = false;
    // Records the answer before sending it. If sending itself throws, the handler below sees that
    // an answer was attempted and rethrows instead of replying a second time.
    const TrashReply answerOnce = [&](bool success, const std::optional<std::string>& errorText,
                                      const std::optional<FileURL>& location) {
        answered = true;
        reply(success, errorText, location);
    };
    try {
        const Requester requester = requesterFor(connection->peerProcess(), allowUserInteraction);
        trashItem(FileManager::defaultManager(), path.value_or(std::string()), trashDirectory, requester, answerOnce);
    } catch (const std::exception& exception) {
        if (answered) throw;
        // The pointer form of dynamic_cast gives null for any other exception, so running out of
        // memory is reported as ENOMEM and everything else as EIO.
        const int errorNumber = dynamic_cast<const std::bad_alloc*>(&exception) != nullptr ? ENOMEM : EIO;
        reply(false,
              moveError(path.value_or(""), trashDirectory ? trashDirectory->path() : "", errorNumber)
                  .localizedDescription,
              std::nullopt);
    }
}

}  // namespace brisel::helper
