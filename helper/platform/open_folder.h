#pragma once

#include <optional>
#include <string>

#include "folder_contents.h"
#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// A folder opened once (an O_PATH descriptor): every name is looked up in it
// and every move goes from or to it, so a folder of its path swapped for a
// symbolic link or another folder later can't redirect anything.
class OpenFolder : public FolderContents {
public:
    // Opens the folder at `path`, following symbolic links on the way there but
    // no /proc "magic" links (/proc/PID/root, /proc/PID/fd/N, ...): those lead
    // into another process's view of the file system. None, with the errno
    // value in `errorNumber`, when that fails.
    static std::optional<OpenFolder> open(const std::string& path, int& errorNumber);
    // Opens the absolute `path` walking it from this process's root one
    // component at a time without following any link at all.
    static std::optional<OpenFolder> openWithoutLinks(const std::string& path, int& errorNumber);

    int fd() const { return fd_.get(); }
    // The path it was opened by, for texts that name what the caller asked for.
    const std::string& path() const { return path_; }
    // `name` in it, by the path it was opened by.
    std::string pathOf(const std::string& name) const;
    // Where the open folder is, proven in this process's view: the path the
    // kernel names for it, walked again from the root without following any
    // link, must reach this very folder (same mount, device and inode). None
    // when it does not: the folder was removed or moved, lies in another mount
    // namespace, or is hidden by a mount.
    std::optional<std::string> resolvedPath() const;
    // Whether `name` in it is the very folder `child` (a link does not count).
    bool holdsEntry(const std::string& name, const OpenFolder& child) const;
    // Whether it is the very same folder as `other`.
    bool isSameFolder(const OpenFolder& other) const;

    // Any entry counts, a symbolic link (dangling or not) too: following it
    // would tell the requester whether the path it names exists.
    bool nameIsTaken(const std::string& name) const override;
    std::optional<ContentType> contentTypeOfItem(const std::string& name) const override;

private:
    OpenFolder(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    static std::optional<OpenFolder> open(const std::string& path, unsigned long long resolveFlags, int& errorNumber);

    UniqueFd fd_;
    std::string path_;
};

// `name` appended to the folder `folder` ("/" and "a" give "/a").
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace brisel::helper::platform
