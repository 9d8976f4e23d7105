#pragma once

// Moving an item into the Trash of the user the program runs as, the way
// desktop trash tools expect it: the home Trash for items on the home's file
// system, else the `.Trash-UID` folder at the top of the item's own file
// system, each item with its info file.

#include <string>

namespace brisel::trash {

struct TrashOutcome {
    enum class Status { moved, notPermitted, failed } status;
    std::string trashedPath;  // where the item now is (moved)
    std::string errorText;    // one line naming the item and the cause (notPermitted, failed)
};

// The `files` folder of the Trash that an item at `path` belongs in, made if
// missing: the home Trash ($XDG_DATA_HOME/Trash) for items on the same mount
// as the home Trash, else $topdir/.Trash-UID, $topdir being the mount point of
// the item's folder. Empty with `errorText` on failure.
std::string trashFilesDirectoryFor(const std::string& path, std::string& errorText);

// The same, for someone who may not be able to examine the item (it is to go
// through the privileged helper): when its folder can't be opened, the home
// Trash.
std::string trashFilesDirectoryForItemOrHome(const std::string& path, std::string& errorText);

// Moves the item (a final symbolic link is moved as a link) into that Trash
// under a free name (the helper's naming rules), with its info file, never
// replacing anything. notPermitted when the move was refused for lack of
// permission (EACCES or EPERM), so that the caller can offer the privileged
// helper; failed for every other problem. Neither changes anything: the Trash
// folders made for a move that did not happen go again.
TrashOutcome moveToUserTrash(const std::string& path);

}  // namespace brisel::trash
