/*
 * Deletes an item by a depth-first walk over open folders. removeTree opens the parent folder once
 * by its path and gives the last name to removeAt, which calls itself for each child with the
 * descriptor of the folder it has just listed. The first failure ends the walk and comes up as one
 * line; what was deleted before it stays deleted.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "remove_tree.h"

namespace {

std::string failure(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// Removes `name` in the open folder `parent`; `path` is for messages only.
std::optional<std::string> removeAt(int parent, const std::string& name, const std::string& path) {
    if (::unlinkat(parent, name.c_str(), 0) == 0) return std::nullopt;
    // Linux answers EISDIR when asked to unlink a folder and POSIX names EPERM, so either may mean
    // a folder; other errors are final.
    if (errno != EISDIR && errno != EPERM) return failure(path, errno);
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // EPERM for a file the folder does not let us unlink: say that, not ENOTDIR.
        return failure(path, errno == ENOTDIR ? EPERM : errno);
    }
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        // close may overwrite errno, so it is kept first.
        const int error = errno;
        ::close(folder);
        return failure(path, error);
    }
    // The names are read to the end before the first deletion, so the folder does not change under
    // readdir.
    std::vector<std::string> names;
    // readdir answers null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
    }
    std::optional<std::string> outcome;
    if (errno != 0) outcome = failure(path, errno);
    for (const std::string& child : names) {
        if (outcome) break;
        outcome = removeAt(::dirfd(listing), child, path + "/" + child);
    }
    ::closedir(listing);
    if (outcome) return outcome;
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return failure(path, errno);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> removeTree(const std::string& path) {
    const std::filesystem::path item(path);
    const std::string name = item.filename().string();
    // A path that ends in a slash, such as "a/b/", has an empty last name and is refused here too.
    if (name.empty() || name == "." || name == "..") return path + ": not an item that can be deleted";
    const int parent = ::open(item.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return failure(item.parent_path().string(), errno);
    std::optional<std::string> outcome = removeAt(parent, name, path);
    ::close(parent);
    return outcome;
}
