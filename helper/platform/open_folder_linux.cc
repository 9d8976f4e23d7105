/*
 * Keeps a folder open and looks names up relative to its descriptor, while the stored path only
 * serves to build texts. The public ways to open differ just in the resolve flags they pass to one
 * openat2 call. Folders are compared by mount, device and inode, read anew from the descriptors
 * each time. Finding the present path combines both: the kernel's text is opened without links and
 * the result compared with this folder.
 */
#include "platform/open_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/mount_identity.h"

namespace brisel::helper::platform {
namespace {

std::optional<MountIdentity> identityOf(int fd) { return mountIdentityOf(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW); }

}  // namespace

std::optional<OpenFolder> OpenFolder::open(const std::string& path, unsigned long long resolveFlags, int& errorNumber) {
    // Must start zeroed, because openat2 rejects unknown bits and a mode given without O_CREAT or
    // O_TMPFILE.
    open_how how{};
    // O_PATH needs no read permission on the folder itself, and O_DIRECTORY makes anything but a
    // folder fail with ENOTDIR.
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = resolveFlags;
    UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
    if (!fd.valid()) {
        errorNumber = errno;
        return std::nullopt;
    }
    return OpenFolder(std::move(fd), path);
}

std::optional<OpenFolder> OpenFolder::open(const std::string& path, int& errorNumber) {
    return open(path, RESOLVE_NO_MAGICLINKS, errorNumber);
}

std::optional<OpenFolder> OpenFolder::openWithoutLinks(const std::string& path, int& errorNumber) {
    // A relative path would be walked from the working directory, since the shared overload passes
    // AT_FDCWD, so it is refused here.
    if (path.empty() || path.front() != '/') {
        errorNumber = ENOENT;
        return std::nullopt;
    }
    return open(path, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS, errorNumber);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string OpenFolder::pathOf(const std::string& name) const { return joinPath(path_, name); }

std::optional<std::string> OpenFolder::resolvedPath() const {
    const std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
    char buffer[PATH_MAX];
    // readlink adds no terminator and cuts a long path without an error, so a completely filled
    // buffer is treated as cut off.
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // Anything but an absolute path (a folder that was removed, or one outside
    // this process's root) does not say where the folder is.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer || buffer[0] != '/') return std::nullopt;
    std::string resolved(buffer, static_cast<size_t>(length));
    // The kernel's text is only a claim: in another mount namespace, or under
    // a mount, the same text names something else here.
    int ignored = 0;
    const auto walked = openWithoutLinks(resolved, ignored);
    if (!walked || !isSameFolder(*walked)) return std::nullopt;
    return resolved;
}

bool OpenFolder::isSameFolder(const OpenFolder& other) const {
    const auto mine = identityOf(fd_.get());
    // `mine` is tested first, because two failed reads would otherwise compare equal.
    return mine && mine == identityOf(other.fd());
}

bool OpenFolder::holdsEntry(const std::string& name, const OpenFolder& child) const {
    if (name.empty()) return false;
    // Not following the link yields the link's own inode, which can't equal that of the folder it
    // points to.
    const auto entry = mountIdentityOf(fd_.get(), name.c_str(), AT_SYMLINK_NOFOLLOW);
    return entry && entry == identityOf(child.fd());
}

bool OpenFolder::nameIsTaken(const std::string& name) const {
    struct stat status {};
    return !name.empty() && ::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<ContentType> OpenFolder::contentTypeOfItem(const std::string& name) const {
    struct stat status {};
    if (name.empty() || ::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    // Devices, pipes and sockets keep this value. At most one of the tests below holds, so their
    // order does not matter.
    ItemKind kind = ItemKind::other;
    if (S_ISDIR(status.st_mode)) kind = ItemKind::directory;
    if (S_ISREG(status.st_mode)) kind = ItemKind::regularFile;
    if (S_ISLNK(status.st_mode)) kind = ItemKind::symbolicLink;
    return ContentType::ofItem(kind, name);
}

}  // namespace brisel::helper::platform
