#pragma once

// Descriptor-relative steps of writing a Trash's info files. Every name is
// looked up in an open folder and never followed when it is a symbolic link.

#include <sys/types.h>
#include <time.h>

#include <string>

#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// Which file a name named when it was last looked at.
// An inode number alone can come back for a new file at once; its change
// time (nanoseconds) tells the two apart.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};
};

// The `info` folder beside the Trash `files` folder open as `filesFolder`
// (any descriptor of a folder, O_PATH will do), opened as a folder, or an
// invalid descriptor with `errorNumber` 0 when `filesFolder` is not a Trash's
// `files` folder: it is not the entry "files" of its parent, or that parent
// holds no folder `info` (a symbolic link does not count). Other failures
// set `errorNumber`.
UniqueFd openInfoFolderBeside(int filesFolder, int& errorNumber);
// The same with the Trash folder `trash` given: `filesFolder` must be its
// entry "files".
UniqueFd openInfoFolderIn(int trash, int filesFolder, int& errorNumber);

// Whether `name` in `folder` names anything (a dangling link counts); errno
// tells why not.
bool entryExists(int folder, const std::string& name);

// Creates `name` in `folder` exclusively (O_EXCL, O_NOFOLLOW), mode 0600,
// owned by `owner`:`group`, and writes `content` into it. On failure nothing
// is left behind and the errno value is returned; EEXIST when the name is taken.
int createFileExclusively(int folder, const std::string& name, const std::string& content, uid_t owner, gid_t group,
                          FileIdentity& created);

// Removes `name` from `folder` if it still is the file `expected`.
void removeFileIfUnchanged(int folder, const std::string& name, const FileIdentity& expected);

// Removes `name` from `folder`; answers the errno value, 0 on success.
int removeFile(int folder, const std::string& name);

// Owner and group of an open file or folder; false when it can't be read.
bool ownerOf(int fd, uid_t& owner, gid_t& group);

}  // namespace brisel::helper::platform
