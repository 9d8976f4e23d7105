/*
 * Judges the open file by its descriptor first, then walks from / down the path, holding a
 * descriptor for the folder reached. Each folder must pass ownedByRootAndClosed before a name is
 * looked up in it. The walk ends at the last component, whose device and inode must match those of
 * the open file.
 */
#include "platform/anchor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/unique_fd.h"

namespace brisel::helper::platform {
namespace {

bool ownedByRootAndClosed(const struct stat& status) {
    if (status.st_uid != 0) return false;
    const bool writableByOthers = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!writableByOthers) return true;
    return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
}

}  // namespace

bool isRootAnchored(int file, const std::string& path) {
    struct stat fileStatus {};
    if (::fstat(file, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode) || fileStatus.st_uid != 0 ||
        (fileStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return false;
    }
    if (path.empty() || path.front() != '/') return false;

    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string_view rest = std::string_view(path).substr(1);
    for (;;) {
        struct stat folderStatus {};
        if (!folder.valid() || ::fstat(folder.get(), &folderStatus) != 0 || !ownedByRootAndClosed(folderStatus)) {
            return false;
        }
        const size_t slash = rest.find('/');
        const std::string component(rest.substr(0, slash));
        // "/usr/bin/x" gives "usr", "bin" and "x"; a doubled or trailing slash gives an empty
        // component and is refused.
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) {
            struct stat linked {};
            return ::fstatat(folder.get(), component.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
                   linked.st_dev == fileStatus.st_dev && linked.st_ino == fileStatus.st_ino;
        }
        // The argument is evaluated before reset runs, so the old folder is still open for openat.
        // A failed open is caught at the top of the loop.
        folder.reset(::openat(folder.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        rest = rest.substr(slash + 1);
    }
}

}  // namespace brisel::helper::platform
