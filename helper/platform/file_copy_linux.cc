#include "platform/file_copy_linux.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

namespace brisel::helper::platform {

bool fitsInUsersRoom(int folder, std::uint64_t bytes) {
    struct statvfs space {};
    if (::fstatvfs(folder, &space) != 0) return false;
    const std::uint64_t block = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * block;
    if (available >= bytes + block && (space.f_files == 0 || space.f_favail != 0)) return true;
    errno = ENOSPC;
    return false;
}

void CopiedItems::add(const struct stat& status) {
    auto device = std::find_if(devices_.begin(), devices_.end(),
                               [&](const Device& known) { return known.device == status.st_dev; });
    if (device == devices_.end()) device = devices_.insert(devices_.end(), Device{status.st_dev, {}, 0});
    device->inodes.push_back(status.st_ino);
    // Drop repeats once the list has doubled since it was last sorted: a tree
    // of hard links must not cost an entry per name.
    if (device->inodes.size() >= 2 * std::max<std::size_t>(device->sortedSize, 4096)) {
        std::sort(device->inodes.begin(), device->inodes.end());
        device->inodes.erase(std::unique(device->inodes.begin(), device->inodes.end()), device->inodes.end());
        device->sortedSize = device->inodes.size();
    }
}

void CopiedItems::finish() {
    for (Device& device : devices_) {
        std::sort(device.inodes.begin(), device.inodes.end());
        device.inodes.erase(std::unique(device.inodes.begin(), device.inodes.end()), device.inodes.end());
        device.sortedSize = device.inodes.size();
    }
}

bool CopiedItems::contains(const struct stat& status) const {
    return std::any_of(devices_.begin(), devices_.end(), [&](const Device& device) {
        return device.device == status.st_dev &&
               std::binary_search(device.inodes.begin(), device.inodes.end(), status.st_ino);
    });
}

namespace {

constexpr size_t kCopyBufferSize = 128 * 1024;

// Every object made takes at least a block (its inode's share, its entry's
// growth of the folder) on top of what it holds.
Failure ensureRoom(int toFolder, std::uint64_t bytes, const CopyRules& rules) {
    if (rules.mayUseReservedRoom() || fitsInUsersRoom(toFolder, bytes)) return {};
    return lastError();
}

std::uint64_t allocatedBytes(const struct stat& status) { return static_cast<std::uint64_t>(status.st_blocks) * 512; }

Failure copyRange(int from, int to, off_t start, off_t end, const CopyRules& rules, std::vector<char>& buffer,
                  std::atomic<std::uint64_t>& progress) {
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
        progress.fetch_add(1, std::memory_order_relaxed);
    }
    return {};
}

// The data of a regular file up to `size`, holes kept as holes. Each step
// must move forward: a file system whose answers about holes don't is copied
// straight on from where it stands.
Failure copyData(int from, int to, off_t size, const CopyRules& rules, std::atomic<std::uint64_t>& progress) {
    std::vector<char> buffer(kCopyBufferSize);
    off_t offset = 0;
    while (offset < size) {
        const off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {  // only a hole is left
            offset = size;
            break;
        }
        if (data < 0 && errno != EINVAL) return lastError();
        if (data < 0 || data < offset) break;  // holes can't be told: copy the rest
        if (data >= size) {
            offset = size;
            break;
        }
        const off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0) return lastError();
        if (hole <= data) {
            offset = data;
            break;
        }
        const off_t end = std::min(hole, size);
        if (const Failure failure = copyRange(from, to, data, end, rules, buffer, progress)) return failure;
        offset = end;
    }
    if (offset < size) {
        if (const Failure failure = copyRange(from, to, offset, size, rules, buffer, progress)) return failure;
    }
    if (::ftruncate(to, size) != 0) return lastError();
    return {};
}

// Extended attributes of an open file; names the destination's file system
// does not support are left behind, but for ACLs, and every other failure
// fails the copy.
Failure copyExtendedAttributes(int from, int to, const CopyRules& rules) {
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize < 0) return errno == ENOTSUP ? Failure{} : lastError();
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t listed = ::flistxattr(from, names.data(), names.size());
    if (listed < 0) return lastError();
    for (size_t offset = 0; offset < static_cast<size_t>(listed);) {
        const std::string_view name = names.data() + offset;
        offset += name.size() + 1;
        if (!rules.carriesAttribute(name)) continue;
        const ssize_t valueSize = ::fgetxattr(from, name.data(), nullptr, 0);
        if (valueSize < 0) return lastError();
        std::vector<char> value(static_cast<size_t>(valueSize));
        const ssize_t got = ::fgetxattr(from, name.data(), value.data(), value.size());
        if (got < 0) return lastError();
        if (const Failure failure = ensureRoom(to, name.size() + static_cast<size_t>(got), rules)) return failure;
        if (::fsetxattr(to, name.data(), value.data(), static_cast<size_t>(got), 0) != 0 &&
            (errno != ENOTSUP || CopyRules::mustKeepAttribute(name))) {
            return lastError();
        }
    }
    return {};
}

// Owner, then mode (a change of owner clears set-id bits), attributes (an
// access ACL after the mode, whose group bits it sets), times; all through
// the copy's own descriptor.
Failure copyMetadata(int from, int to, const struct stat& status, const CopyRules& rules) {
    if (::fchown(to, status.st_uid, status.st_gid) != 0) return lastError();
    if (::fchmod(to, rules.modeFor(status)) != 0) return lastError();
    if (const Failure failure = copyExtendedAttributes(from, to, rules)) return failure;
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(to, times) != 0) return lastError();
    return {};
}

Failure copyFile(int fromFolder, const std::string& fromName, const struct stat& status, int toFolder,
                 const std::string& toName, const CopyRules& rules, std::atomic<std::uint64_t>& progress) {
    // Non-blocking: should the name have become a FIFO since it was examined,
    // opening it must not wait for a writer.
    UniqueFd from(::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!from.valid() || ::fstat(from.get(), &opened) != 0) return lastError();
    if (identityOf(opened) != identityOf(status) || !S_ISREG(opened.st_mode)) return Failure{EAGAIN};
    if (const Failure failure = ensureRoom(toFolder, allocatedBytes(opened), rules)) return failure;
    UniqueFd to(::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid()) return lastError();
    if (const Failure failure = copyData(from.get(), to.get(), opened.st_size, rules, progress)) return failure;
    if (const Failure failure = copyMetadata(from.get(), to.get(), opened, rules)) return failure;
    // The source goes next; the copy must be on the disk first.
    if (::fsync(to.get()) != 0) return lastError();
    return {};
}

// A symbolic link, FIFO, socket or device node: made anew by name in the
// copy's folder, and fixed up by name without following links.
Failure copySpecial(int fromFolder, const std::string& fromName, const struct stat& status, int toFolder,
                    const std::string& toName, const CopyRules& rules) {
    if (S_ISLNK(status.st_mode)) {
        // Whatever size the link claims, a target is read into a fixed buffer.
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlinkat(fromFolder, fromName.c_str(), target.data(), target.size());
        if (length < 0) return lastError();
        if (static_cast<size_t>(length) >= target.size()) return Failure{ENAMETOOLONG};
        target[static_cast<size_t>(length)] = '\0';
        if (const Failure failure = ensureRoom(toFolder, static_cast<size_t>(length), rules)) return failure;
        if (::symlinkat(target.data(), toFolder, toName.c_str()) != 0) return lastError();
        if (::fchownat(toFolder, toName.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
            return lastError();
        }
    } else {
        if ((S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) && !rules.carriesDeviceNodes()) return Failure{EPERM};
        if (const Failure failure = ensureRoom(toFolder, 0, rules)) return failure;
        if (::mknodat(toFolder, toName.c_str(), (status.st_mode & S_IFMT) | 0600, status.st_rdev) != 0) {
            return lastError();
        }
        if (::fchownat(toFolder, toName.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::fchmodat(toFolder, toName.c_str(), rules.modeFor(status), AT_SYMLINK_NOFOLLOW) != 0) {
            return lastError();
        }
    }
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::utimensat(toFolder, toName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    return {};
}

Failure copyLeaf(int fromFolder, const std::string& name, const struct stat& status, int toFolder,
                 const std::string& toName, const CopyRules& rules, std::atomic<std::uint64_t>& progress) {
    const Failure failure = S_ISREG(status.st_mode)
                                ? copyFile(fromFolder, name, status, toFolder, toName, rules, progress)
                                : copySpecial(fromFolder, name, status, toFolder, toName, rules);
    progress.fetch_add(1, std::memory_order_relaxed);
    return failure;
}

// A folder being copied: where its listing stands, and how to find the
// folders above it and above its copy again.
struct Level {
    ListingPlace place;
    ItemIdentity source;
    ItemIdentity sourceParent;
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
    level.source = identityOf(status);
    level.sourceParent = identityOf(fromStatus);
    level.copyParent = identityOf(toStatus);
    return {};
}

}  // namespace

Failure copyTree(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                 const CopyRules& rules, const std::vector<ItemIdentity>& forbidden, CopiedItems& copied,
                 std::atomic<std::uint64_t>& progress) {
    const auto isForbidden = [&](const struct stat& status) {
        return std::find(forbidden.begin(), forbidden.end(), identityOf(status)) != forbidden.end();
    };
    struct stat status {};
    std::uint64_t itemMount = 0;
    if (const Failure failure = statEntry(fromFolder, fromName.c_str(), status, itemMount)) return failure;
    const std::optional<std::uint64_t> folderMount = mountIdOf(fromFolder);
    if (!folderMount || itemMount != *folderMount) return Failure{EBUSY};
    if (!S_ISDIR(status.st_mode)) {
        const Failure failure = copyLeaf(fromFolder, fromName, status, toFolder, toName, rules, progress);
        if (!failure) copied.add(status);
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
        bool descended = false;
        {
            Level& level = levels.back();
            Failure failure;
            FolderReader reader(current.from.get(), level.place);
            while (const auto entry = reader.next(failure)) {
                const std::string name(*entry);
                struct stat child {};
                std::uint64_t childMount = 0;
                if (const Failure statFailure = statEntry(current.from.get(), name.c_str(), child, childMount)) {
                    if (statFailure.errorNumber == ENOENT) continue;  // removed since it was listed
                    return statFailure;
                }
                // Another file system mounted inside the item: not the item's to
                // give, and not the requester's to delete.
                if (childMount != itemMount) return Failure{EBUSY};
                if (!S_ISDIR(child.st_mode)) {
                    if (const Failure copyFailure =
                            copyLeaf(current.from.get(), name, child, current.to.get(), name, rules, progress)) {
                        return copyFailure;
                    }
                    copied.add(child);
                    continue;
                }
                if (isForbidden(child)) return Failure{ELOOP};
                Folders inner;
                Level innerLevel;
                if (const Failure enterFailure = enterFolder(current.from.get(), name, child, current.to.get(), name,
                                                             rules, inner, innerLevel)) {
                    return enterFailure;
                }
                progress.fetch_add(1, std::memory_order_relaxed);
                level.place = reader.place();
                levels.push_back(innerLevel);
                current = std::move(inner);
                descended = true;
                break;
            }
            if (failure) return failure;
        }
        if (descended) continue;
        // Every entry copied: the folder's own metadata last, as its mode may
        // forbid writing into it.
        struct stat source {};
        if (::fstat(current.from.get(), &source) != 0) return lastError();
        if (const Failure failure = copyMetadata(current.from.get(), current.to.get(), source, rules)) {
            return failure;
        }
        if (::fsync(current.to.get()) != 0) return lastError();
        copied.add(source);
        const Level done = levels.back();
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
