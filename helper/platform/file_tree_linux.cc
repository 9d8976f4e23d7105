#include "platform/file_tree_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brisel::helper::platform {

Failure lastError() { return Failure{errno != 0 ? errno : EIO}; }

UniqueFd openChildFolder(int parent, const std::string& name, const struct stat& expected, Failure& failure) {
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!folder.valid() || ::fstat(folder.get(), &opened) != 0) {
        failure = lastError();
        return {};
    }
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

Failure listNames(int folder, std::vector<std::string>& names) {
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* directory = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (directory == nullptr) return lastError();
    listing.release();
    Failure failure;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) failure = lastError();
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    return failure;
}

}  // namespace brisel::helper::platform
