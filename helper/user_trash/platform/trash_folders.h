#pragma once

// The file-system steps of trashing as the user, relative to open folders.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/mount_identity.h"
#include "platform/unique_fd.h"

namespace brisel::trash::platform {

using helper::platform::UniqueFd;

// Opens `name` in `parent` as a folder that is not a symbolic link (O_PATH);
// invalid with errno set on failure.
UniqueFd openFolderAt(int parent, const std::string& name);
// Whether the open folder `fd` is the entry `name` of `parent` itself.
bool isEntryOf(int parent, const std::string& name, int fd);

// The id of the mount that holds the open `fd`, or none (errno set).
using helper::platform::mountIdOf;
// The id of the mount holding `path`, or of its nearest existing ancestor.
std::optional<std::uint64_t> mountIdOfNearestExisting(const std::string& path);
// Where the mount `mountId` is mounted in this process's view, or none.
std::optional<std::string> mountPointOf(std::uint64_t mountId);

// Makes the folder `name` in `parent` with mode 0700 unless it exists;
// answers the errno value, 0 on success. `made` tells whether this call made it.
int makeFolder(int parent, const std::string& name, bool& made);
// Makes `path` and every missing folder above it, each with mode 0700; those
// this call made are added to `made`, outermost first.
int makeFolders(const std::string& path, std::vector<std::string>& made);
// Removes the folder at `path` if it is empty; anything else leaves it.
void removeEmptyFolder(const std::string& path);

uid_t currentUser();

// renameat2(RENAME_NOREPLACE), never a copy; answers the errno value, 0 on
// success.
int renameWithoutReplacing(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

// The system's one-line text for an errno value.
std::string errorText(int errorNumber);

}  // namespace brisel::trash::platform
