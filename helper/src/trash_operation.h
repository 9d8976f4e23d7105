#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "file_manager.h"
#include "file_url.h"
#include "privileged_helper_protocol.h"

namespace brisel::helper {

// One request, as far as its authorization goes.
struct MoveRequest {
    // The item and the trash folder exactly as the client sent them: the only
    // paths a refusal may name.
    std::string sentItemPath;
    std::string sentTrashDirectoryPath;
    // What is asked about: the item in its folder and the trash folder, each
    // as the open folder's path proven in the helper's own view.
    std::string itemPath;
    std::string trashDirectoryPath;
};

// Asked once per request: none lets the move go ahead, a text refuses it and
// is the reply's error text.
using MoveAuthorization = std::function<std::optional<std::string>(const MoveRequest& request)>;

// Who asks for the move.
struct Requester {
    MoveAuthorization authorize;
    // Root needs no authorization, and its copies across file systems keep
    // what only root may give (see platform::CopyRules).
    bool isRoot = false;
    // Whose storage the copy must keep away from (see trashItem).
    uid_t uid = static_cast<uid_t>(-1);
};

// Moves the item at `path` into `trashDirectory` (or, when absent, the Trash
// folder of the user the helper runs as) under a name free there, and answers
// through `reply` exactly once before returning: YES, nil and the new location,
// or NO, the error text and nil.
//
// Both folders are opened once, without /proc's magic links, and each open
// folder's path is proven by walking it again from the root without following
// any link: that proven path is what `requester` is asked about, and the
// free-name tests and the move all go through the two open folders; the item
// itself (its last component) is never followed. A folder whose path can't be
// proven is refused as not authorized. A missing item or folder, or a name
// taken since it was chosen, is the move's error, told only to someone
// authorized for the paths as sent. The Trash folder is never created. When
// it is a freedesktop.org Trash's `files` folder, the item's info file is
// written into the `info` folder of that very Trash (see TrashInfoFile); a
// failure there, or no room for it in what an ordinary user may use, does
// not stop the move.
//
// For anyone but root, a move between two mounts where either folder lies
// on storage the requester controls (see platform::storageControlledBy) is
// refused before anything is made: root would copy her files into storage
// she can read raw, or read what her own file system hands it.
void trashItem(const FileManager& fileManager, const std::string& path, const std::optional<FileURL>& trashDirectory,
               const Requester& requester, const PrivilegedHelperProtocol::TrashReply& reply);

}  // namespace brisel::helper
