/*
 * Turns a peer into the Requester that trashItem consults. Root's callback agrees at once; anyone
 * else's runs its checks anew on each call, polkit last, and gives back no text to let the move go
 * ahead or a text to refuse it.
 */
#include "trash_authorization.h"

#include "platform/polkit_authority.h"
#include "privileged_helper_messages.h"

namespace brisel::helper {

Requester requesterFor(const platform::PeerProcess& peer, bool allowUserInteraction) {
    if (peer.credentials().uid == 0) return {[](const MoveRequest&) { return std::optional<std::string>(); }, true};
    const auto authorize = [&peer, allowUserInteraction](const MoveRequest& request) -> std::optional<std::string> {
        const auto refusal = [&](const std::string& cause) {
            return messages::notAuthorizedText(request.sentItemPath, request.sentTrashDirectoryPath, cause);
        };
        if (!peer.sharesMountNamespaceAndRoot()) {
            return refusal("the requesting process sees another file system layout");
        }
        // The start time pins the process for polkit; read it while the pidfd
        // still vouches that the pid is this process's.
        const platform::Credentials& credentials = peer.credentials();
        const auto startTime = peer.startTime();
        // The order matters: a process still running after the read was running during it, so the
        // start time can't belong to a later process that reuses the pid.
        if (!startTime || !peer.isStillRunning()) return refusal("the requesting process has ended");
        const auto answer = platform::checkAuthorization(
            {credentials.pid, *startTime, credentials.uid}, kTrashActionId,
            {{"path", request.itemPath}, {"trash-directory", request.trashDirectoryPath}}, allowUserInteraction);
        using Outcome = platform::AuthorizationAnswer::Outcome;
        // Only `authorized` returns without a text; `failed` leaves the switch for the refusal
        // below it.
        switch (answer.outcome) {
            case Outcome::authorized:
                return std::nullopt;
            case Outcome::notAuthorized:
                return refusal("");
            case Outcome::authenticationRequired:
                return refusal("authentication is required");
            case Outcome::dismissed:
                return refusal("the authentication was dismissed");
            case Outcome::failed:
                break;
        }
        return refusal("the authorization could not be checked (" + answer.failure + ")");
    };
    // trashItem uses the uid for its storage check, which it skips for root, so root's Requester
    // keeps the default.
    return {authorize, false, peer.credentials().uid};
}

}  // namespace brisel::helper
