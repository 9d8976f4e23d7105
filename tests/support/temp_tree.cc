/*
 * Makes a uniquely named folder, fills it with items of chosen kinds and sizes, and removes it
 * with the object. The makers take paths relative to the root, create the parents first and return
 * the full path, while failed system calls become exceptions through one helper. The functions
 * that read an item back take full paths, so a maker's result can be passed straight to them.
 */
#include "temp_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The condition should come from a call that sets errno, since the exception's code is taken from
// there.
void check(bool ok, const std::string& what) {
    if (!ok) throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TempTree::TempTree(TreeAccess access) {
    // mkdtemp replaces the six X's in this very string, so it holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "brisel-test-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    root_ = pattern;
    if (access == TreeAccess::Everyone) openToEveryone();
}

TempTree::~TempTree() {
    // Error codes instead of exceptions: a destructor that throws would end the test program.
    std::error_code ignored;
    // Tests make items unreadable; give the owner back every right before removing.
    for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // A folder is visited before its contents, so restoring its rights here lets the iterator
        // enter it next. Links are skipped because chmod follows them and would change the target,
        // possibly outside the tree.
        if (!it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(root_, ignored);
}

void TempTree::makeParents(const std::string& relative) {
    // For "a/b/c" this makes a and a/b; folders that already exist are fine.
    fs::create_directories(fs::path(path(relative)).parent_path());
}

std::string TempTree::file(const std::string& relative, std::uint64_t size, char fill) {
    makeParents(relative);
    std::string full = path(relative);
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(fd >= 0, "open " + full);
    std::string block(4096, fill);
    // Writes real data in blocks of up to 4096 bytes: a size of 10000 takes 4096, 4096 and 1808.
    // Size 0 writes nothing and leaves an empty file.
    for (std::uint64_t left = size; left > 0;) {
        std::size_t chunk = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        check(::write(fd, block.data(), chunk) == static_cast<ssize_t>(chunk), "write " + full);
        left -= chunk;
    }
    ::close(fd);
    return full;
}

std::string TempTree::sparseFile(const std::string& relative, std::uint64_t size) {
    makeParents(relative);
    std::string full = path(relative);
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Extending by ftruncate sets the size without writing data, so a huge file takes hardly any
    // disk space where the file system supports holes.
    check(fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0, "truncate " + full);
    ::close(fd);
    return full;
}

std::string TempTree::folder(const std::string& relative) {
    fs::create_directories(path(relative));
    return path(relative);
}

std::string TempTree::symlink(const std::string& relative, const std::string& target) {
    makeParents(relative);
    // The target is stored as given: a relative one is resolved from the link's own folder, and it
    // needn't exist.
    check(::symlink(target.c_str(), path(relative).c_str()) == 0, "symlink " + relative);
    return path(relative);
}

std::string TempTree::hardLink(const std::string& relative, const std::string& existingRelative) {
    makeParents(relative);
    // Both names are relative to the root, and the existing item has to be made first.
    check(::link(path(existingRelative).c_str(), path(relative).c_str()) == 0, "link " + relative);
    return path(relative);
}

std::string TempTree::fifo(const std::string& relative) {
    makeParents(relative);
    check(::mkfifo(path(relative).c_str(), 0644) == 0, "mkfifo " + relative);
    return path(relative);
}

// Others may then enter and list the root, but not write in it.
void TempTree::openToEveryone() const { ::chmod(root_.c_str(), 0755); }

struct stat lstatOf(const std::string& path) {
    struct stat status {};
    // lstat describes a symlink itself, not what it points to.
    check(::lstat(path.c_str(), &status) == 0, "lstat " + path);
    return status;
}

// Holes in a sparse file count in full; for a symlink this is the length of its target text.
std::uint64_t logicalSize(const std::string& path) { return static_cast<std::uint64_t>(lstatOf(path).st_size); }
