/*
 * Deletes a tree from the bottom up in one loop, without recursion: a stack of levels stands for
 * the folders from the item down to the one open now. A round of the loop goes down into a
 * subfolder, reads a folder again, or removes a folder it found nothing more to take from and
 * climbs to its parent. What the filter turns down stays, and its folder then fails to go. The
 * first failure ends the walk, and what was removed before it stays removed.
 */
#include "platform/file_removal_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace brisel::helper::platform {
namespace {

// A folder being emptied: where its listing stands, and how to find it and
// its parent again on the way back up.
struct Level {
    ListingPlace place;
    ItemIdentity self;
    ItemIdentity parent;
    std::string nameInParent;
    // Whether this pass over its listing removed anything: a listing read while
    // entries go may skip some, so it is read again until a pass removes nothing.
    bool removedThisPass = false;
};

// Removes the empty folder `name` of `parent` if the name still is `folder`.
Failure removeFolderEntry(int parent, const std::string& name, const ItemIdentity& folder) {
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    if (identityOf(status) != folder) return Failure{EAGAIN};
    // Takes only an empty folder: a child the filter turned down makes this fail with ENOTEMPTY,
    // which ends the whole removal.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return lastError();
    return {};
}

}  // namespace

Failure removeTree(int parent, const std::string& name, const RemovalFilter& mayRemove, bool& removedAny) {
    const auto allowed = [&](const struct stat& status) { return !mayRemove || mayRemove(status); };
    const std::optional<std::uint64_t> mount = mountIdOf(parent);
    struct stat status {};
    std::uint64_t itemMount = 0;
    if (const Failure failure = statEntry(parent, name.c_str(), status, itemMount)) return failure;
    // A parent whose mount can't be told is refused too, as the boundary could not be kept further
    // down.
    if (!mount || itemMount != *mount) return Failure{EBUSY};
    if (!allowed(status)) return Failure{EAGAIN};
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(parent, name.c_str(), 0) != 0) return lastError();
        removedAny = true;
        return {};
    }
    struct stat parentStatus {};
    if (::fstat(parent, &parentStatus) != 0) return lastError();

    Failure failure;
    UniqueFd current = openChildFolder(parent, name, status, failure);
    if (failure) return failure;
    std::vector<Level> levels;
    levels.push_back({{}, identityOf(status), identityOf(parentStatus), name});

    while (!levels.empty()) {
        bool descended = false;
        {
            Level& level = levels.back();
            FolderReader reader(current.get(), level.place);
            while (const auto entry = reader.next(failure)) {
                const std::string child(*entry);
                struct stat childStatus {};
                std::uint64_t childMount = 0;
                if (const Failure statFailure = statEntry(current.get(), child.c_str(), childStatus, childMount)) {
                    if (statFailure.errorNumber == ENOENT) continue;
                    return statFailure;
                }
                if (!allowed(childStatus)) continue;
                if (childMount != itemMount) return Failure{EBUSY};
                if (S_ISDIR(childStatus.st_mode)) {
                    UniqueFd folder = openChildFolder(current.get(), child, childStatus, failure);
                    if (failure) return failure;
                    // Kept before going down: the reader ends with this round, and a new one goes
                    // on from here after the climb back.
                    level.place = reader.place();
                    levels.push_back({{}, identityOf(childStatus), level.self, child});
                    current = std::move(folder);
                    descended = true;
                    break;
                }
                if (::unlinkat(current.get(), child.c_str(), 0) != 0) return lastError();
                removedAny = true;
                level.removedThisPass = true;
            }
            if (failure) return failure;
            // Comes before any further use of level: the push_back above may have moved the
            // vector's elements and left the reference dangling.
            if (descended) continue;
            if (level.removedThisPass) {
                // Back to the start, with its counts at zero. If the first pass over a folder of
                // two files removes both, the second finds nothing and lets the folder go.
                level = {{}, level.self, level.parent, level.nameInParent};
                continue;
            }
        }
        // Emptied: up to its parent, then the folder itself.
        const Level done = std::move(levels.back());
        levels.pop_back();
        if (levels.empty()) {
            current.reset();
            if ((failure = removeFolderEntry(parent, done.nameInParent, done.self))) return failure;
        } else {
            UniqueFd up = openParentFolder(current.get(), done.parent, failure);
            if (failure) return failure;
            current = std::move(up);
            if ((failure = removeFolderEntry(current.get(), done.nameInParent, done.self))) return failure;
            // A subfolder gone changes this listing as much as a file gone does, so it too calls
            // for another pass.
            levels.back().removedThisPass = true;
        }
        removedAny = true;
    }
    return {};
}

}  // namespace brisel::helper::platform
