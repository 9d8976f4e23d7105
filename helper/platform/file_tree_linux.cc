/*
 * Provides the checked steps a tree walk is made of: look at an entry, open it if it is a folder,
 * read its names, climb back. The status from statEntry goes on to openChildFolder, which uses it
 * to notice a folder swapped between the look and the open. A walk saves the reader's place before
 * it goes down and starts a new reader from it after openParentFolder. A changed identity is
 * reported as EAGAIN, other failures by their errno.
 */
#include "platform/file_tree_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace brisel::helper::platform {

// To be called straight after the failed step, before another call can change errno.
Failure lastError() { return Failure{errno != 0 ? errno : EIO}; }

Failure statEntry(int folder, const char* name, struct stat& status, std::uint64_t& mountId) {
    struct statx entry {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID, &entry) != 0) {
        return lastError();
    }
    status = {};
    // Joined into one number so that identityOf gives the same answer for this status as for one
    // from fstat.
    status.st_dev = makedev(entry.stx_dev_major, entry.stx_dev_minor);
    status.st_ino = entry.stx_ino;
    status.st_mode = entry.stx_mode;
    status.st_nlink = entry.stx_nlink;
    status.st_uid = entry.stx_uid;
    status.st_gid = entry.stx_gid;
    status.st_rdev = makedev(entry.stx_rdev_major, entry.stx_rdev_minor);
    status.st_size = static_cast<off_t>(entry.stx_size);
    status.st_blksize = entry.stx_blksize;
    status.st_blocks = static_cast<blkcnt_t>(entry.stx_blocks);
    status.st_atim = {entry.stx_atime.tv_sec, entry.stx_atime.tv_nsec};
    status.st_mtim = {entry.stx_mtime.tv_sec, entry.stx_mtime.tv_nsec};
    status.st_ctim = {entry.stx_ctime.tv_sec, entry.stx_ctime.tv_nsec};
    // The mask says which fields were really filled in; without this bit the mount number means
    // nothing.
    mountId = (entry.stx_mask & STATX_MNT_ID) != 0 ? entry.stx_mnt_id : 0;
    return {};
}

UniqueFd openChildFolder(int parent, const std::string& name, const struct stat& expected, Failure& failure) {
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!folder.valid() || ::fstat(folder.get(), &opened) != 0) {
        failure = lastError();
        return {};
    }
    // Compares what is open now, which a later rename of the name can't change.
    if (identityOf(opened) != identityOf(expected)) {
        failure = Failure{EAGAIN};
        return {};
    }
    return folder;
}

UniqueFd openParentFolder(int folder, const ItemIdentity& expected, Failure& failure) {
    UniqueFd parent(::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat opened {};
    if (!parent.valid() || ::fstat(parent.get(), &opened) != 0) {
        failure = lastError();
        return {};
    }
    if (identityOf(opened) != expected) {
        failure = Failure{EAGAIN};
        return {};
    }
    return parent;
}

FolderReader::FolderReader(int folder, const ListingPlace& from) : folder_(folder), place_(from) {}

std::optional<std::string_view> FolderReader::next(Failure& failure) {
    for (;;) {
        // Both start at 0, so the first call reads a batch as well.
        if (offset_ >= filled_) {
            if (ended_) return std::nullopt;
            // The descriptor may have been read before, by this walk or another:
            // always say where to go on from.
            if (!positioned_ && ::lseek(folder_, place_.position, SEEK_SET) < 0) {
                failure = lastError();
                return std::nullopt;
            }
            // One seek is enough: from here on the descriptor stands where the last batch ended.
            positioned_ = true;
            const ssize_t got = ::getdents64(folder_, buffer_.data(), buffer_.size());
            if (got < 0) {
                failure = lastError();
                return std::nullopt;
            }
            if (got == 0) {
                ended_ = true;
                return std::nullopt;
            }
            filled_ = static_cast<std::size_t>(got);
            offset_ = 0;
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset_);
        offset_ += entry->d_reclen;
        // Follows the names handed out, not the batch: a walk that goes down at the third of 100
        // buffered names comes back to the fourth.
        place_.position = entry->d_off;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        place_.entries += 1;
        place_.nameBytes += name.size();
        // The counts came in with the starting place, so the limits hold across a folder's
        // reopenings within one pass.
        if (place_.entries > kMaximumEntriesPerFolder || place_.nameBytes > kMaximumNameBytesPerFolder) {
            failure = Failure{EOVERFLOW};
            return std::nullopt;
        }
        return name;
    }
}

}  // namespace brisel::helper::platform
