// The move of the file manager: rename when possible, else copy and remove,
// all relative to the two folders the caller opened and without following
// links, so a path swapped meanwhile can't lead it elsewhere.
//
// The copy runs as root, and the folder it goes to may be writable by the
// person who asked. So it never works by name there: it copies into a
// staging folder of its own (root's, 0700, so nobody else can reach what is
// inside), puts the finished copy in place with one rename from that folder,
// and only then removes the source, and of the source only what it copied.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "platform/file_copy_linux.h"
#include "platform/file_removal_linux.h"
#include "platform/file_system.h"
#include "platform/random_bytes.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace brisel::helper::platform {
namespace {

constexpr const char* kCopyName = "item";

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

// A folder of the helper's own in `parent`, made now with a name nobody can
// guess, and checked to be that folder once open.
struct StagingFolder {
    std::string name;
    UniqueFd fd;
    ItemIdentity identity;
};

Failure makeStagingFolder(int parent, StagingFolder& staging) {
    const auto random = randomBytes(8);
    if (!random) return Failure{EIO};
    static constexpr char kHex[] = "0123456789abcdef";
    staging.name = ".brisel-copy-";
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
    return {};
}

// Empties and removes the staging folder; only its owner could have put
// anything inside.
void removeStagingFolder(int parent, StagingFolder& staging) {
    bool removedAny = false;
    if (staging.fd.valid()) removeTree(staging.fd.get(), kCopyName, nullptr, removedAny);
    staging.fd.reset();
    struct stat status {};
    if (::fstatat(parent, staging.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        identityOf(status) == staging.identity) {
        ::unlinkat(parent, staging.name.c_str(), AT_REMOVEDIR);
    }
}

std::optional<FileError> copyThenRemove(const OpenFolder& fromFolder, const std::string& fromName,
                                        const OpenFolder& toFolder, const std::string& toName, const CopyRules& rules) {
    const std::string source = fromFolder.pathOf(fromName);
    const std::string destination = toFolder.pathOf(toName);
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
    std::set<ItemIdentity> copied;
    Failure failure = copyTree(fromFolder.fd(), fromName, staging.fd.get(), kCopyName, rules, forbidden, copied);
    if (!failure && ::renameat2(staging.fd.get(), kCopyName, toFolder.fd(), toName.c_str(), RENAME_NOREPLACE) != 0) {
        failure = lastError();
    }
    removeStagingFolder(toFolder.fd(), staging);
    if (failure) return moveError(source, destination, failure.errorNumber);

    // The copy is complete and in place; whatever happens to the source now,
    // nothing is lost, and the copy stays.
    bool removedAny = false;
    if (const Failure removal = removeTree(fromFolder.fd(), fromName, &copied, removedAny)) {
        return FileError{removal.errorNumber,
                         "\"" + source + "\" was copied to \"" + destination + "\" but couldn't be removed" +
                             (removedAny ? " completely: " : ": ") + errorText(removal.errorNumber),
                         true};
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileError> moveItem(const OpenFolder& fromFolder, const std::string& fromName, const OpenFolder& toFolder,
                                  const std::string& toName, const CopyRules& rules) {
    if (::renameat2(fromFolder.fd(), fromName.c_str(), toFolder.fd(), toName.c_str(), RENAME_NOREPLACE) == 0) {
        return std::nullopt;
    }
    const int errorNumber = errno;
    if (errorNumber == EXDEV) return copyThenRemove(fromFolder, fromName, toFolder, toName, rules);
    return moveError(fromFolder.pathOf(fromName), toFolder.pathOf(toName), errorNumber);
}

}  // namespace brisel::helper::platform
