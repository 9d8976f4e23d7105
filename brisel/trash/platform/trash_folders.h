#pragma once

// The file-system steps of trashing as the user, all relative to open folders.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/trash_info_folder.h"
#include "platform/unique_fd.h"

namespace brisel::trash::platform {

using helper::platform::entryExists;  // errno is set when it answers false
using helper::platform::openFolder;
using helper::platform::ownerOf;
using helper::platform::UniqueFd;

// Opens `name` in `parent` as a folder that is not a symbolic link.
UniqueFd openFolderAt(int parent, const std::string& name);

// The id of the mount that holds the open `fd`, or none (errno set).
std::optional<std::uint64_t> mountIdOf(int fd);
// The id of the mount holding `path`, or of its nearest existing ancestor.
std::optional<std::uint64_t> mountIdOfNearestExisting(const std::string& path);
// Where the mount `mountId` is mounted in this process's view, or none.
std::optional<std::string> mountPointOf(std::uint64_t mountId);
// The path the kernel has for the open `fd` (links resolved), or none.
std::optional<std::string> physicalPathOf(int fd);

// Makes the folder `name` in `parent` with mode 0700 unless it exists;
// answers the errno value, 0 on success.
int makeFolder(int parent, const std::string& name);
// Makes `path` and every missing folder above it, each with mode 0700.
int makeFolders(const std::string& path);

uid_t currentUser();

// renameat2(RENAME_NOREPLACE); answers the errno value, 0 on success.
int renameWithoutReplacing(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);

}  // namespace brisel::trash::platform
