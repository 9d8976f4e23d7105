#pragma once

#include <functional>
#include <optional>
#include <string>

#include "file_manager.h"
#include "file_url.h"
#include "privileged_helper_protocol.h"

namespace brisel::helper {

// Asked once per request, after both folders are open, with the item's path
// and the trash folder's path as the kernel resolved them: none lets the move
// go ahead, a text refuses it and is the reply's error text.
using MoveAuthorization =
    std::function<std::optional<std::string>(const std::string& itemPath, const std::string& trashDirectoryPath)>;

// Moves the item at `path` into `trashDirectory` (or, when absent, the Trash
// folder of the user the helper runs as) under a name free there, and answers
// through `reply` exactly once before returning: YES, nil and the new location,
// or NO, the error text and nil.
//
// The item's folder and the trash folder are opened once; what `authorize`
// is asked about, the free-name tests and the move all go through those two
// open folders, and the item itself (its last component) is never followed.
// A missing item or folder, or a name taken since it was chosen, is the move's
// error. The Trash folder is never created. When it is a freedesktop.org
// Trash's `files` folder, the item's info file is written too (see
// TrashInfoFile); a failure there does not stop the move.
void trashItem(const FileManager& fileManager, const std::string& path, const std::optional<FileURL>& trashDirectory,
               const MoveAuthorization& authorize, const PrivilegedHelperProtocol::TrashReply& reply);

}  // namespace brisel::helper
