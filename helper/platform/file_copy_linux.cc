#include "platform/file_copy_linux.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace brisel::helper::platform {
namespace {

constexpr size_t kCopyBufferSize = 128 * 1024;

// What a copy made for someone other than root never carries: set-user-ID
// and set-group-ID bits, and the attributes that give powers (file
// capabilities, security labels) or belong to root. From a file system that
// person controls, they would make a root program of their own.
mode_t modeFor(const struct stat& status, const CopyRules& rules) {
    return status.st_mode & (rules.requesterIsRoot ? 07777 : 01777);
}

bool attributeMayBeCopied(std::string_view name, const CopyRules& rules) {
    return rules.requesterIsRoot || !(name.starts_with("security.") || name.starts_with("trusted."));
}

// Anyone but root gets no more of the destination than an ordinary user
// could write there: root's reserved blocks stay free.
Failure ensureRoom(int toFolder, std::uint64_t bytes, const CopyRules& rules) {
    if (rules.requesterIsRoot) return {};
    struct statvfs space {};
    if (::fstatvfs(toFolder, &space) != 0) return lastError();
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (available < bytes || (space.f_files != 0 && space.f_favail == 0)) return Failure{ENOSPC};
    return {};
}

std::uint64_t allocatedBytes(const struct stat& status) { return static_cast<std::uint64_t>(status.st_blocks) * 512; }

Failure copyRange(int from, int to, off_t start, off_t end, const CopyRules& rules, std::vector<char>& buffer) {
    for (off_t offset = start; offset < end;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - offset, static_cast<off_t>(buffer.size())));
        if (const Failure failure = ensureRoom(to, want, rules)) return failure;
        const ssize_t got = ::pread(from, buffer.data(), want, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return lastError();
        if (got == 0) return {};  // shorter than it was: copy what there is
        for (ssize_t written = 0; written < got;) {
            const ssize_t put =
                ::pwrite(to, buffer.data() + written, static_cast<size_t>(got - written), offset + written);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return lastError();
            written += put;
        }
        offset += got;
    }
    return {};
}

// The data of a regular file up to `size`, holes kept as holes.
Failure copyData(int from, int to, off_t size, const CopyRules& rules) {
    std::vector<char> buffer(kCopyBufferSize);
    for (off_t offset = 0; offset < size;) {
        off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        // A file system that can't tell holes: copy everything.
        off_t hole = size;
        if (data < 0 && errno != EINVAL) return lastError();
        if (data < 0) {
            data = offset;
        } else {
            hole = ::lseek(from, data, SEEK_HOLE);
            if (hole < 0) return lastError();
        }
        hole = std::min(hole, size);
        if (data >= size) break;
        if (const Failure failure = copyRange(from, to, data, hole, rules, buffer)) return failure;
        offset = hole;
    }
    if (::ftruncate(to, size) != 0) return lastError();
    return {};
}

// Extended attributes of an open file; names the destination's file system
// does not support are left behind, every other failure fails the copy.
Failure copyExtendedAttributes(int from, int to, const CopyRules& rules) {
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize < 0) return errno == ENOTSUP ? Failure{} : lastError();
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t listed = ::flistxattr(from, names.data(), names.size());
    if (listed < 0) return lastError();
    for (size_t offset = 0; offset < static_cast<size_t>(listed);) {
        const std::string_view name = names.data() + offset;
        offset += name.size() + 1;
        if (!attributeMayBeCopied(name, rules)) continue;
        const ssize_t valueSize = ::fgetxattr(from, name.data(), nullptr, 0);
        if (valueSize < 0) return lastError();
        std::vector<char> value(static_cast<size_t>(valueSize));
        const ssize_t got = ::fgetxattr(from, name.data(), value.data(), value.size());
        if (got < 0) return lastError();
        if (::fsetxattr(to, name.data(), value.data(), static_cast<size_t>(got), 0) != 0 && errno != ENOTSUP) {
            return lastError();
        }
    }
    return {};
}

// Owner, then mode (a change of owner clears set-id bits), attributes, times;
// all through the copy's own descriptor.
Failure copyMetadata(int from, int to, const struct stat& status, const CopyRules& rules) {
    if (::fchown(to, status.st_uid, status.st_gid) != 0) return lastError();
    if (::fchmod(to, modeFor(status, rules)) != 0) return lastError();
    if (const Failure failure = copyExtendedAttributes(from, to, rules)) return failure;
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(to, times) != 0) return lastError();
    return {};
}

Failure copyFile(int fromFolder, const std::string& fromName, const struct stat& status, int toFolder,
                 const std::string& toName, const CopyRules& rules) {
    // Non-blocking: should the name have become a FIFO since it was examined,
    // opening it must not wait for a writer.
    UniqueFd from(::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!from.valid() || ::fstat(from.get(), &opened) != 0) return lastError();
    if (identityOf(opened) != identityOf(status) || !S_ISREG(opened.st_mode)) return Failure{EAGAIN};
    if (const Failure failure = ensureRoom(toFolder, allocatedBytes(opened), rules)) return failure;
    UniqueFd to(::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid()) return lastError();
    if (const Failure failure = copyData(from.get(), to.get(), opened.st_size, rules)) return failure;
    if (const Failure failure = copyMetadata(from.get(), to.get(), opened, rules)) return failure;
    // The source goes next; the copy must be on the disk first.
    if (::fsync(to.get()) != 0) return lastError();
    return {};
}

// A symbolic link, FIFO, socket or device node: made anew by name in the
// copy's folder, and fixed up by name without following links.
Failure copySpecial(int fromFolder, const std::string& fromName, const struct stat& status, int toFolder,
                    const std::string& toName, const CopyRules& rules) {
    if (const Failure failure = ensureRoom(toFolder, 0, rules)) return failure;
    if (S_ISLNK(status.st_mode)) {
        std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(fromFolder, fromName.c_str(), target.data(), target.size());
        if (length < 0) return lastError();
        if (static_cast<size_t>(length) >= target.size()) return Failure{EAGAIN};
        target.resize(static_cast<size_t>(length));
        if (::symlinkat(target.c_str(), toFolder, toName.c_str()) != 0) return lastError();
    } else {
        // A device node from a file system its owner controls would become a
        // door to the device here: only root's copies carry them.
        if ((S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) && !rules.requesterIsRoot) return Failure{EPERM};
        if (::mknodat(toFolder, toName.c_str(), (status.st_mode & S_IFMT) | 0600, status.st_rdev) != 0) {
            return lastError();
        }
        if (::fchownat(toFolder, toName.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::fchmodat(toFolder, toName.c_str(), modeFor(status, rules), AT_SYMLINK_NOFOLLOW) != 0) {
            return lastError();
        }
    }
    if (S_ISLNK(status.st_mode) &&
        ::fchownat(toFolder, toName.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError();
    }
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::utimensat(toFolder, toName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    return {};
}

// A folder being copied: what is left of its listing, its metadata for when
// it is done, and how to find the folders above again.
struct Level {
    std::vector<std::string> names;
    size_t next = 0;
    struct stat source {};
    ItemIdentity sourceParent;
    ItemIdentity copy;
    ItemIdentity copyParent;
};

struct Folders {
    UniqueFd from;
    UniqueFd to;
};

// Makes the copy of the folder `status` (entry `fromName` of `from`) as
// `toName` in `to`, and opens both.
Failure enterFolder(int from, const std::string& fromName, const struct stat& status, int to, const std::string& toName,
                    const CopyRules& rules, Folders& opened, Level& level) {
    Failure failure;
    opened.from = openChildFolder(from, fromName, status, failure);
    if (failure) return failure;
    if ((failure = ensureRoom(to, 0, rules))) return failure;
    if (::mkdirat(to, toName.c_str(), 0700) != 0) return lastError();
    struct stat made {};
    if (::fstatat(to, toName.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    opened.to = openChildFolder(to, toName, made, failure);
    if (failure) return failure;
    struct stat fromStatus {
    }, toStatus{};
    if (::fstat(from, &fromStatus) != 0 || ::fstat(to, &toStatus) != 0) return lastError();
    level.source = status;
    level.sourceParent = identityOf(fromStatus);
    level.copy = identityOf(made);
    level.copyParent = identityOf(toStatus);
    return listNames(opened.from.get(), level.names);
}

}  // namespace

Failure copyTree(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                 const CopyRules& rules, const std::vector<ItemIdentity>& forbidden, std::set<ItemIdentity>& copied) {
    const auto isForbidden = [&](const struct stat& status) {
        return std::find(forbidden.begin(), forbidden.end(), identityOf(status)) != forbidden.end();
    };
    struct stat status {};
    if (::fstatat(fromFolder, fromName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    if (!S_ISDIR(status.st_mode)) {
        const Failure failure = S_ISREG(status.st_mode)
                                    ? copyFile(fromFolder, fromName, status, toFolder, toName, rules)
                                    : copySpecial(fromFolder, fromName, status, toFolder, toName, rules);
        if (!failure) copied.insert(identityOf(status));
        return failure;
    }
    // The destination inside the item: the copy would copy itself.
    if (isForbidden(status)) return Failure{EINVAL};

    Folders current;
    std::vector<Level> levels(1);
    if (const Failure failure =
            enterFolder(fromFolder, fromName, status, toFolder, toName, rules, current, levels[0])) {
        return failure;
    }
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next < level.names.size()) {
            const std::string& name = level.names[level.next++];
            struct stat child {};
            if (::fstatat(current.from.get(), name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // removed since it was listed
                return lastError();
            }
            if (!S_ISDIR(child.st_mode)) {
                const Failure failure =
                    S_ISREG(child.st_mode)
                        ? copyFile(current.from.get(), name, child, current.to.get(), name, rules)
                        : copySpecial(current.from.get(), name, child, current.to.get(), name, rules);
                if (failure) return failure;
                copied.insert(identityOf(child));
                continue;
            }
            // A folder that is also above it (a bind mount looping back) or above
            // the destination would never end.
            const bool loops = std::any_of(levels.begin(), levels.end(), [&](const Level& above) {
                return identityOf(above.source) == identityOf(child);
            });
            if (loops || isForbidden(child)) return Failure{ELOOP};
            Folders inner;
            Level innerLevel;
            if (const Failure failure =
                    enterFolder(current.from.get(), name, child, current.to.get(), name, rules, inner, innerLevel)) {
                return failure;
            }
            levels.push_back(std::move(innerLevel));
            current = std::move(inner);
            continue;
        }
        // Every entry copied: the folder's own metadata last, as its mode may
        // forbid writing into it.
        if (const Failure failure = copyMetadata(current.from.get(), current.to.get(), level.source, rules)) {
            return failure;
        }
        if (::fsync(current.to.get()) != 0) return lastError();
        copied.insert(identityOf(level.source));
        const Level done = std::move(level);
        levels.pop_back();
        if (levels.empty()) break;
        Failure failure;
        Folders up;
        up.from = openParentFolder(current.from.get(), done.sourceParent, failure);
        if (!failure) up.to = openParentFolder(current.to.get(), done.copyParent, failure);
        if (failure) return failure;
        current = std::move(up);
    }
    return {};
}

}  // namespace brisel::helper::platform
