#include "platform/file_removal_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace brisel::helper::platform {
namespace {

// A folder being emptied: what is left of its listing, and how to find it and
// its parent again on the way back up.
struct Level {
    std::vector<std::string> names;
    size_t next = 0;
    ItemIdentity self;
    ItemIdentity parent;
    std::string nameInParent;
};

bool mayRemove(const std::set<ItemIdentity>* onlyThese, const struct stat& status) {
    return onlyThese == nullptr || onlyThese->contains(identityOf(status));
}

// Removes the empty folder `name` of `parent` if the name still is `folder`.
Failure removeFolderEntry(int parent, const std::string& name, const ItemIdentity& folder) {
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    if (identityOf(status) != folder) return Failure{EAGAIN};
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return lastError();
    return {};
}

}  // namespace

Failure removeTree(int parent, const std::string& name, const std::set<ItemIdentity>* onlyThese, bool& removedAny) {
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    if (!mayRemove(onlyThese, status)) return Failure{EAGAIN};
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
    levels.push_back({{}, 0, identityOf(status), identityOf(parentStatus), name});
    if ((failure = listNames(current.get(), levels.back().names))) return failure;

    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next < level.names.size()) {
            const std::string& child = level.names[level.next++];
            struct stat childStatus {};
            if (::fstatat(current.get(), child.c_str(), &childStatus, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return lastError();
            }
            if (!mayRemove(onlyThese, childStatus)) continue;
            if (S_ISDIR(childStatus.st_mode)) {
                UniqueFd folder = openChildFolder(current.get(), child, childStatus, failure);
                if (failure) return failure;
                Level inner{{}, 0, identityOf(childStatus), level.self, child};
                if ((failure = listNames(folder.get(), inner.names))) return failure;
                levels.push_back(std::move(inner));
                current = std::move(folder);
                continue;
            }
            if (::unlinkat(current.get(), child.c_str(), 0) != 0) return lastError();
            removedAny = true;
            continue;
        }
        // Emptied: up to its parent, then the folder itself.
        const Level done = std::move(level);
        levels.pop_back();
        if (levels.empty()) {
            current.reset();
            if ((failure = removeFolderEntry(parent, done.nameInParent, done.self))) return failure;
        } else {
            UniqueFd up = openParentFolder(current.get(), done.parent, failure);
            if (failure) return failure;
            current = std::move(up);
            if ((failure = removeFolderEntry(current.get(), done.nameInParent, done.self))) return failure;
        }
        removedAny = true;
    }
    return {};
}

}  // namespace brisel::helper::platform
