#pragma once

#include "platform/peer_process.h"
#include "trash_operation.h"

namespace brisel::helper {

// The polkit action every trash request needs, unless it comes from root.
inline constexpr const char* kTrashActionId = "omvara.BriselPrivilegedHelper.trash";

// Who `peer` (which must outlive the answer) is as a requester. A peer running
// as root needs no authorization: it could make the move itself. Anyone else
// must see the file system as the helper does (the same mount namespace and
// root: its paths mean something else otherwise), and needs polkit's yes for
// kTrashActionId about that very process (pid, start time and user), with the
// details "path" (the item) and "trash-directory" (the folder it goes into).
// With `allowUserInteraction` polkit may ask the person first. No, a
// dismissed authentication, or any failure to ask (no bus, no polkit, a peer
// whose start time can't be read or that has ended) refuses, with a text that
// says so and names the item and the trash folder as the client sent them.
Requester requesterFor(const platform::PeerProcess& peer, bool allowUserInteraction);

}  // namespace brisel::helper
