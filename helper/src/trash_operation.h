#pragma once

#include <optional>
#include <string>

#include "file_manager.h"
#include "file_url.h"
#include "privileged_helper_protocol.h"

namespace brisel::helper {

// Moves the item at `path` into `trashDirectory` (or, when absent, the Trash
// folder of the user the helper runs as) under a name free there, and answers
// through `reply` exactly once before returning: YES, nil and the new location,
// or NO, the move's error text and nil. Nothing is checked before the move; a
// missing item or folder, or a name taken since it was chosen, is the move's
// error. The Trash folder is never created. When it is a freedesktop.org
// Trash's `files` folder, the item's info file is written too (see
// TrashInfoFile); a failure there does not stop the move.
void trashItem(const FileManager& fileManager, const std::string& path, const std::optional<FileURL>& trashDirectory,
               const PrivilegedHelperProtocol::TrashReply& reply);

}  // namespace brisel::helper
