#include "trash_authorization.h"

#include "platform/polkit_authority.h"
#include "privileged_helper_messages.h"

namespace brisel::helper {
namespace {

std::string refusal(const std::string& itemPath, const std::string& trashDirectoryPath, const std::string& cause) {
  return std::string(messages::kNotAuthorizedPrefix) + ("\"" + itemPath + "\" into \"" + trashDirectoryPath + "\"") +
         (cause.empty() ? "" : ": " + cause);
}

}  // namespace

MoveAuthorization authorizationFor(const platform::PeerProcess& peer, bool allowUserInteraction) {
  return [&peer, allowUserInteraction](const std::string& itemPath,
                                       const std::string& trashDirectoryPath) -> std::optional<std::string> {
    const platform::Credentials& credentials = peer.credentials();
    if (credentials.uid == 0) return std::nullopt;
    // The start time pins the process for polkit; read it while the pidfd
    // still vouches that the pid is this process's.
    const auto startTime = peer.startTime();
    if (!startTime || !peer.isStillRunning()) {
      return refusal(itemPath, trashDirectoryPath, "the requesting process has ended");
    }
    const auto answer = platform::checkAuthorization({credentials.pid, *startTime, credentials.uid}, kTrashActionId,
                                                     {{"path", itemPath}, {"trash-directory", trashDirectoryPath}},
                                                     allowUserInteraction);
    using Outcome = platform::AuthorizationAnswer::Outcome;
    switch (answer.outcome) {
      case Outcome::authorized:
        return std::nullopt;
      case Outcome::notAuthorized:
        return refusal(itemPath, trashDirectoryPath, "");
      case Outcome::authenticationRequired:
        return refusal(itemPath, trashDirectoryPath, "authentication is required");
      case Outcome::dismissed:
        return refusal(itemPath, trashDirectoryPath, "the authentication was dismissed");
      case Outcome::failed:
        break;
    }
    return refusal(itemPath, trashDirectoryPath, "the authorization could not be checked (" + answer.failure + ")");
  };
}

}  // namespace brisel::helper
