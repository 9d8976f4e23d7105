#pragma once

#include "platform/peer_process.h"
#include "trash_operation.h"

namespace brisel::helper {

// The polkit action every trash request needs, unless it comes from root.
inline constexpr const char* kTrashActionId = "omvara.BriselPrivilegedHelper.trash";

// The authorization of the requests of `peer`, which must outlive it. A peer
// running as root needs none: it could make the move itself. Anyone else needs
// polkit's yes for kTrashActionId about that very process (pid, start time and
// user), with the details "path" (the item) and "trash-directory" (the folder
// it goes into). With `allowUserInteraction` polkit may ask the person first.
// No, a dismissed authentication, or any failure to ask (no bus, no polkit, a
// peer whose start time can't be read or that has ended) refuses, with a text
// that says so and names the item.
MoveAuthorization authorizationFor(const platform::PeerProcess& peer, bool allowUserInteraction);

}  // namespace brisel::helper
