/*
 * Reads an object's mount, device and inode with one statx call, so that all parts describe the
 * same object.
 */
#include "platform/mount_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace brisel::helper::platform {

std::optional<MountIdentity> mountIdentityOf(int folder, const char* path, int flags) {
    struct statx status {};
    if (::statx(folder, path, flags, STATX_INO | STATX_MNT_ID, &status) != 0) return std::nullopt;
    // statx can succeed without filling in every field asked for; stx_mask tells whether the mount
    // ID was really set.
    if ((status.stx_mask & STATX_MNT_ID) == 0) {
        errno = ENOSYS;
        return std::nullopt;
    }
    return MountIdentity{status.stx_mnt_id, status.stx_dev_major, status.stx_dev_minor, status.stx_ino};
}

std::optional<std::uint64_t> mountIdOf(int fd) {
    const auto identity = mountIdentityOf(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
    if (!identity) return std::nullopt;
    return identity->mountId;
}

}  // namespace brisel::helper::platform
