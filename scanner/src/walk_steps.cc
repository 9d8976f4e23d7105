/*
 * One folder's listing starts with openDirectory and is drained through nextName, while
 * finishChildren belongs last, once the children's sizes are final, because its order depends on
 * them.
 */
#include "walk_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "diagnostics.h"

namespace {

// Child order: larger first, then path bytes as unsigned values (std::string compares so).
bool comesBefore(const std::shared_ptr<FileNode>& a, const std::shared_ptr<FileNode>& b) {
    if (a->size != b->size) return a->size > b->size;
    // Equal sizes fall back to the path, so the order does not depend on which child was added
    // first.
    return a->path < b->path;
}

}  // namespace

DirectoryStream openDirectory(int parentFd, const char* name, const std::string& path) {
    // Below the starting folder a name that has become a symbolic link fails to open instead of
    // leading the walk elsewhere.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parentFd == AT_FDCWD ? 0 : O_NOFOLLOW);
    int fd = ::openat(parentFd, name, flags);
    if (fd < 0) {
        // Callers must test for null before passing the listing to nextName, which takes a
        // reference.
        if (errno == EACCES) return nullptr;
        throw FailedCall(Operation::open, "directory iterator cannot open directory", path, errno);
    }
    // If the allocation throws, no listing owns the descriptor yet, so it is closed here.
    try {
        return std::make_unique<platform::DirectoryListing>(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

const char* nextName(platform::DirectoryListing& listing, const std::string& path) {
    int error = 0;
    const char* name = listing.next(error);
    if (name == nullptr && error != 0) {
        throw FailedCall(Operation::list, "directory iterator cannot advance", path, error);
    }
    return name;
}

std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path.append(directory);
    // "/" and "usr" give "/usr"; an empty directory also yields a leading "/".
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// With 80 children up to 10 spare slots stay; below 8, one spare slot already triggers the shrink.
void finishChildren(FileNode& folder) {
    std::vector<std::shared_ptr<FileNode>>& children = folder.children;
    if (children.empty()) return;
    std::sort(children.begin(), children.end(), comesBefore);
    // Room left over is given back unless it is only a little.
    if (children.capacity() - children.size() > children.size() / 8) children.shrink_to_fit();
}
