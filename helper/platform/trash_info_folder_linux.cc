/*
 * Finds the `info` folder that belongs to an open `files` folder, and creates or removes entries
 * in an open folder. openInfoFolderBeside only finds the parent; openInfoFolderIn then proves the
 * relation by comparing device and inode. createFileExclusively hands out the identity that
 * removeFileIfUnchanged later needs to recognise the same file.
 */
#include "platform/trash_info_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brisel::helper::platform {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

FileIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino, status.st_ctim}; }

// A write, chmod or rename moves the change time, so a file touched since its identity was taken
// no longer matches.
bool isFile(const struct stat& status, const FileIdentity& identity) {
    return status.st_dev == identity.device && status.st_ino == identity.inode &&
           status.st_ctim.tv_sec == identity.changed.tv_sec && status.st_ctim.tv_nsec == identity.changed.tv_nsec;
}

}  // namespace

UniqueFd openInfoFolderBeside(int filesFolder, int& errorNumber) {
    errorNumber = 0;
    // ".." of the open folder itself, not of the path it was opened by.
    UniqueFd parent(::openat(filesFolder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) {
        errorNumber = errno;
        return {};
    }
    return openInfoFolderIn(parent.get(), filesFolder, errorNumber);
}

UniqueFd openInfoFolderIn(int trash, int filesFolder, int& errorNumber) {
    errorNumber = 0;
    struct stat files {};
    if (::fstat(filesFolder, &files) != 0) {
        errorNumber = errno;
        return {};
    }
    struct stat entry {};
    // The entry itself is examined, so a link called "files" doesn't match even when it points at
    // `filesFolder`.
    if (::fstatat(trash, "files", &entry, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(entry, files)) return {};
    UniqueFd info(::openat(trash, "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!info.valid()) {
        // No `info` folder (or a link or a file in its place): not a Trash.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) errorNumber = errno;
        return {};
    }
    return info;
}

bool entryExists(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

int createFileExclusively(int folder, const std::string& name, const std::string& content, uid_t owner, gid_t group,
                          FileIdentity& created) {
    // Mode 0600 keeps other users out from the moment the file exists, before its owner is set.
    UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return errno;
    int failure = 0;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) failure = errno;
    // Giving a file away needs privilege, so fchown is called only when the owner or group
    // differs.
    if (failure == 0 && (status.st_uid != owner || status.st_gid != group) && ::fchown(file.get(), owner, group) != 0) {
        failure = errno;
    }
    for (size_t written = 0; failure == 0 && written < content.size();) {
        // A write may take only part: of 100 bytes with 60 taken, the next round writes 40 from
        // offset 60.
        const ssize_t put = ::write(file.get(), content.data() + written, content.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0)
            failure = errno;
        else
            written += static_cast<size_t>(put);
    }
    // Taken last: the owner and the content changed it.
    if (failure == 0 && ::fstat(file.get(), &status) != 0) failure = errno;
    // Closed by hand to see the result, since some file systems report a failed write only at
    // close.
    if (failure == 0 && ::close(file.release()) != 0) failure = errno;
    // `failure` already holds the errno value, so unlinkat may change errno without hiding the
    // cause.
    if (failure != 0) {
        // Only a file of ours can be there: the name was created exclusively.
        ::unlinkat(folder, name.c_str(), 0);
        return failure;
    }
    // Set only on success; after a failure the caller's `created` is as it was.
    created = identityOf(status);
    return 0;
}

void removeFileIfUnchanged(int folder, const std::string& name, const FileIdentity& expected) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (isFile(status, expected)) ::unlinkat(folder, name.c_str(), 0);
}

// With flags 0 a folder is not removed.
int removeFile(int folder, const std::string& name) { return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno; }

bool ownerOf(int fd, uid_t& owner, gid_t& group) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    owner = status.st_uid;
    group = status.st_gid;
    return true;
}

}  // namespace brisel::helper::platform
