// The move of the file manager: rename when possible, else copy and remove,
// all relative to the two folders the caller opened and without following
// links, so a path swapped meanwhile can't lead it elsewhere.
//
// The copy runs as root, and the folder it goes to may be writable by the
// person who asked. So it never works by name there: it copies into a
// staging folder of its own (root's, 0700, with no ACL to pass on, so nobody
// else can reach what is inside), puts the finished copy in place with one
// rename from that folder, and only then removes the source, and of the
// source only what it copied. The copy and the removal run in a child
// process that is ended when it stops getting anywhere, so that a file system
// that never answers holds no thread of the helper.

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_copy_linux.h"
#include "platform/file_removal_linux.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/random_bytes.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"
#include "platform/watched_child.h"

namespace brisel::helper::platform {
namespace {

constexpr const char* kCopyName = "item";
constexpr std::string_view kStagingPrefix = ".brisel-copy-";
constexpr size_t kStagingRandomDigits = 16;

std::atomic<long long> copyStallMilliseconds{60'000};

// What the copy's child has got to.
enum Stage : int { copying = 0, placed = 1, removed = 2 };

// The folder `folder` and every folder above it, up to the root: the copy of
// a folder must not lie inside it.
Failure foldersUpFrom(int folder, std::vector<ItemIdentity>& identities) {
    UniqueFd current(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (;;) {
        struct stat status {};
        if (!current.valid() || ::fstat(current.get(), &status) != 0) return lastError();
        if (!identities.empty() && identities.back() == identityOf(status)) return {};  // ".." of the root is the root
        identities.push_back(identityOf(status));
        current.reset(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
}

bool isStagingName(std::string_view name) {
    if (!name.starts_with(kStagingPrefix) || name.size() != kStagingPrefix.size() + kStagingRandomDigits) return false;
    return name.substr(kStagingPrefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A folder of the helper's own in `parent`, made now with a name nobody can
// guess, checked to be that folder once open, and locked for as long as it
// is in use: a folder of that name that nobody holds locked was left by a
// helper that ended half way.
struct StagingFolder {
    std::string name;
    UniqueFd fd;
    ItemIdentity identity;
};

// Removes what is in the staging folder and then the folder itself, if the
// name still is that folder; only root could have put anything inside.
void removeStagingFolder(int parent, StagingFolder& staging) {
    bool removedAny = false;
    if (staging.fd.valid()) removeTree(staging.fd.get(), kCopyName, {}, removedAny);
    staging.fd.reset();
    struct stat status {};
    if (::fstatat(parent, staging.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        identityOf(status) == staging.identity) {
        ::unlinkat(parent, staging.name.c_str(), AT_REMOVEDIR);
    }
}

// Removes the ACLs a new folder took from the folder it was made in: what is
// made inside must not pass them on to anyone.
Failure dropInheritedAcls(int folder) {
    for (const char* name : {"system.posix_acl_default", "system.posix_acl_access"}) {
        if (::fremovexattr(folder, name) != 0 && errno != ENODATA && errno != ENOTSUP) return lastError();
        if (::fgetxattr(folder, name, nullptr, 0) >= 0) return Failure{EPERM};
        if (errno != ENODATA && errno != ENOTSUP) return lastError();
    }
    return {};
}

// How often a staging folder is made again when a sweep took it between its
// making and its locking.
constexpr int kStagingAttempts = 3;

Failure makeStagingFolderOnce(int parent, StagingFolder& staging) {
    const auto random = randomBytes(kStagingRandomDigits / 2);
    if (!random) return Failure{EIO};
    static constexpr char kHex[] = "0123456789abcdef";
    staging.name = kStagingPrefix;
    for (const unsigned char byte : *random) {
        staging.name += kHex[byte >> 4];
        staging.name += kHex[byte & 0xF];
    }
    if (::mkdirat(parent, staging.name.c_str(), 0700) != 0) return lastError();
    staging.fd.reset(::openat(parent, staging.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!staging.fd.valid() || ::fstat(staging.fd.get(), &status) != 0) return lastError();
    // Swapped for someone else's folder before it was opened: not ours to use.
    if (status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
        staging.fd.reset();
        return Failure{EAGAIN};
    }
    staging.identity = identityOf(status);
    // Locked, and still in its place: a sweep in another request may have
    // taken it for abandoned in the moment before the lock.
    struct stat entry {};
    if (::flock(staging.fd.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstatat(parent, staging.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(entry) != staging.identity) {
        staging.fd.reset();
        return Failure{EAGAIN};
    }
    if (const Failure failure = dropInheritedAcls(staging.fd.get())) return failure;
    if (::fchmod(staging.fd.get(), 0700) != 0) return lastError();
    return {};
}

// A folder of the helper's own in `parent`, locked for as long as it is in
// use, so that a sweep knows it from one a helper that ended half way left.
Failure makeStagingFolder(int parent, StagingFolder& staging) {
    Failure failure;
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
        failure = makeStagingFolderOnce(parent, staging);
        if (failure.errorNumber != EAGAIN || staging.fd.valid()) return failure;
    }
    return failure;
}

// Removes the staging folders in `trashFolder` that a helper which ended
// half way left: root's, 0700, and locked by nobody.
void sweepAbandonedStagingFolders(int trashFolder) {
    UniqueFd listing(::openat(trashFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return;
    std::vector<std::string> abandoned;
    Failure failure;
    FolderReader reader(listing.get(), {});
    while (const auto name = reader.next(failure)) {
        if (isStagingName(*name)) abandoned.emplace_back(*name);
    }
    for (const std::string& name : abandoned) {
        StagingFolder staging{
            name, UniqueFd(::openat(listing.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), {}};
        struct stat status {};
        if (!staging.fd.valid() || ::fstat(staging.fd.get(), &status) != 0 || status.st_uid != ::geteuid() ||
            (status.st_mode & 07777) != 0700 || ::flock(staging.fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        staging.identity = identityOf(status);
        removeStagingFolder(listing.get(), staging);
    }
}

Failure errorOf(const ChildOutcome& outcome) {
    switch (outcome.ending) {
        case ChildOutcome::Ending::finished:
            return Failure{outcome.errorNumber};
        case ChildOutcome::Ending::stalled:
            return Failure{ETIMEDOUT};
        case ChildOutcome::Ending::crashed:
        case ChildOutcome::Ending::notStarted:
            return Failure{outcome.errorNumber != 0 ? outcome.errorNumber : EIO};
    }
    return Failure{EIO};
}

// In the child: copy into the staging folder, put the copy in place, remove
// what was copied of the source.
void copyPlaceAndRemove(const OpenFolder& fromFolder, const std::string& fromName, const OpenFolder& toFolder,
                        const std::string& toName, const CopyRules& rules, const std::vector<ItemIdentity>& forbidden,
                        int staging, ChildReport& report) {
    CopiedItems copied;
    Failure failure =
        copyTree(fromFolder.fd(), fromName, staging, kCopyName, rules, forbidden, copied, report.progress);
    if (!failure && ::renameat2(staging, kCopyName, toFolder.fd(), toName.c_str(), RENAME_NOREPLACE) != 0) {
        failure = lastError();
    }
    if (failure) {
        report.errorNumber = failure.errorNumber;
        return;
    }
    report.stage = placed;
    copied.finish();
    bool removedAny = false;
    const Failure removal = removeTree(
        fromFolder.fd(), fromName,
        [&](const struct stat& status) {
            report.progress.fetch_add(1, std::memory_order_relaxed);
            return copied.contains(status);
        },
        removedAny);
    report.flags = removedAny ? 1 : 0;
    report.errorNumber = removal.errorNumber;
    report.stage = removed;
}

std::optional<FileError> copyThenRemove(const OpenFolder& fromFolder, const std::string& fromName,
                                        const OpenFolder& toFolder, const std::string& toName, const CopyRules& rules) {
    const std::string source = fromFolder.pathOf(fromName);
    const std::string destination = toFolder.pathOf(toName);
    // A mount inside the item is not the item's: refused before anything is
    // made, as a rename of a busy mount point is. The copy checks each entry's
    // mount as well, for a mount made meanwhile.
    const auto itemFolderPath = fromFolder.resolvedPath();
    if (!itemFolderPath) return moveError(source, destination, ENOENT);
    if (holdsMountPoint(readMountTable(), joinPath(*itemFolderPath, fromName))) {
        return moveError(source, destination, EBUSY);
    }
    std::vector<ItemIdentity> forbidden;
    if (const Failure failure = foldersUpFrom(toFolder.fd(), forbidden)) {
        return moveError(source, destination, failure.errorNumber);
    }
    StagingFolder staging;
    if (const Failure failure = makeStagingFolder(toFolder.fd(), staging)) {
        removeStagingFolder(toFolder.fd(), staging);
        return moveError(source, destination, failure.errorNumber);
    }
    forbidden.push_back(staging.identity);
    const ChildOutcome outcome = runWatchedChild(
        [&](ChildReport& report) {
            copyPlaceAndRemove(fromFolder, fromName, toFolder, toName, rules, forbidden, staging.fd.get(), report);
        },
        std::chrono::milliseconds(copyStallMilliseconds.load()));
    removeStagingFolder(toFolder.fd(), staging);
    const Failure failure = errorOf(outcome);
    if (outcome.stage == copying) return moveError(source, destination, failure ? failure.errorNumber : EIO);
    if (!failure && outcome.stage == removed) return std::nullopt;

    // The copy is complete and in place; whatever happened to the source,
    // nothing is lost, and the copy stays.
    const int errorNumber = failure ? failure.errorNumber : EIO;
    return FileError{errorNumber,
                     "\"" + source + "\" was copied to \"" + destination + "\" but couldn't be removed" +
                         (outcome.flags != 0 ? " completely: " : ": ") + errorText(errorNumber),
                     true};
}

}  // namespace

void setCopyStallLimit(std::chrono::milliseconds limit) { copyStallMilliseconds = limit.count(); }

std::optional<FileError> moveItem(const OpenFolder& fromFolder, const std::string& fromName, const OpenFolder& toFolder,
                                  const std::string& toName, const CopyRules& rules) {
    sweepAbandonedStagingFolders(toFolder.fd());
    if (::renameat2(fromFolder.fd(), fromName.c_str(), toFolder.fd(), toName.c_str(), RENAME_NOREPLACE) == 0) {
        return std::nullopt;
    }
    const int errorNumber = errno;
    if (errorNumber == EXDEV) return copyThenRemove(fromFolder, fromName, toFolder, toName, rules);
    return moveError(fromFolder.pathOf(fromName), toFolder.pathOf(toName), errorNumber);
}

}  // namespace brisel::helper::platform
