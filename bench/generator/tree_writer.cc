/*
 * Turns a plan into real folders, files and links under a new root. The root is made and opened
 * first, then all folders, then the entries in plan order, because a hard link needs its target to
 * exist already. A cursor keeps the current entry's folder open, so entries grouped by folder cost
 * one open per group. File data comes from one shared buffer, and the first failed call throws,
 * leaving on disk what was made so far.
 */
#include "tree_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace {

constexpr std::size_t kBlock = 4096;
// Every regular file is written straight from one buffer of this length, so a planned File entry
// must not be larger, or writeAll would read past its end.
constexpr std::size_t kContentSize = 128 * 1024;  // the largest planned file

// Reads errno, so it has to follow the failed call before another call can change it.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Closes a descriptor when it goes out of use.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // The argument is evaluated before the old descriptor is closed, so FolderCursor's previous
    // folder stays open until the next openat has returned.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Bytes that do not compress, written into every file from the start.
std::vector<char> makeContent() {
    std::vector<char> content(kContentSize);
    // The start value is fixed, so each run writes the same bytes. It must not be zero: shifts and
    // exclusive-ors of zero give zero for ever.
    std::uint32_t state = 2463534242U;
    for (char& byte : content) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return content;
}

// pwrite may take fewer bytes than it is given, so the loop goes on from where it stopped. A size
// of zero makes no call, which leaves an empty file.
void writeAll(int fd, const char* data, std::size_t size, off_t offset, const std::string& path) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) fail("cannot write", path);
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
}

// Walks the plan's folders in order and keeps the current one open, so every item is made with
// one call relative to its folder.
class FolderCursor {
public:
    FolderCursor(const TreePlan& plan, int rootFd, const std::string& root)
        : plan_(plan), rootFd_(rootFd), root_(root) {}

    // The descriptor belongs to the cursor and holds only until enter is called for another
    // folder.
    int enter(std::int32_t folder) {
        if (folder != current_) {
            const std::string& path = plan_.folders[folder].path;
            current_ = folder;
            fd_.reset(::openat(rootFd_, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd_.get() < 0) fail("cannot open", root_ + "/" + path);
        }
        return fd_.get();
    }

    // For error messages only. It uses the folder last entered, so enter must come first: before
    // that the index is -1.
    std::string pathOf(const std::string& name) const {
        return root_ + "/" + plan_.folders[current_].path + "/" + name;
    }

private:
    const TreePlan& plan_;
    int rootFd_;
    const std::string& root_;
    std::int32_t current_ = -1;
    Descriptor fd_;
};

void makeFolders(const TreePlan& plan, int rootFd, const std::string& root) {
    // Parents come first in the plan, so each path's parent exists when it is made.
    for (std::size_t i = 1; i < plan.folders.size(); ++i) {
        // Counting starts at 1 because folder 0 is the root, which writeTree has already made.
        const std::string& path = plan.folders[i].path;
        if (::mkdirat(rootFd, path.c_str(), 0755) != 0) fail("cannot make folder", root + "/" + path);
    }
}

void makeFile(int folderFd, const PlannedEntry& entry, const std::vector<char>& content, const std::string& path) {
    // O_EXCL makes a name planned twice in one folder an error instead of a silent overwrite.
    const Descriptor fd(::openat(folderFd, entry.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail("cannot make file", path);
    if (entry.kind == EntryKind::File) {
        writeAll(fd.get(), content.data(), static_cast<std::size_t>(entry.size), 0, path);
        return;
    }
    // A sparse file: its full length, but one block of data somewhere inside it. A hollow file:
    // its length alone.
    if (::ftruncate(fd.get(), static_cast<off_t>(entry.size)) != 0) fail("cannot size", path);
    if (entry.kind == EntryKind::HollowFile) return;
    const std::uint64_t blocks = entry.size / kBlock;
    // The name's length picks the block, so the place is the same on every run. With 1 MiB there
    // are 256 blocks, and a 10-byte name gives 79190 % 256 = 86, so offset 352256. The size must
    // be at least one block, or the remainder would divide by zero.
    const off_t offset = static_cast<off_t>((entry.name.size() * 7919 % blocks) * kBlock);
    writeAll(fd.get(), content.data(), kBlock, offset, path);
}

}  // namespace

void writeTree(const TreePlan& plan, const std::string& root) {
    if (::mkdir(root.c_str(), 0755) != 0) fail("cannot make folder", root);
    const Descriptor rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) fail("cannot open", root);
    makeFolders(plan, rootFd.get(), root);

    const std::vector<char> content = makeContent();
    FolderCursor cursor(plan, rootFd.get(), root);
    for (const PlannedEntry& entry : plan.entries) {
        const int folderFd = cursor.enter(entry.folder);
        const std::string path = cursor.pathOf(entry.name);
        switch (entry.kind) {
            case EntryKind::File:
            case EntryKind::SparseFile:
            case EntryKind::HollowFile:
                makeFile(folderFd, entry, content, path);
                break;
            case EntryKind::HardLink:
                // The target is resolved from the root but the new name from the entry's folder,
                // hence the two descriptors.
                if (::linkat(rootFd.get(), entry.target.c_str(), folderFd, entry.name.c_str(), 0) != 0) {
                    fail("cannot link", path);
                }
                break;
            case EntryKind::SymLink:
                // The text is stored without being looked up, so dangling links need no special
                // case.
                if (::symlinkat(entry.target.c_str(), folderFd, entry.name.c_str()) != 0) {
                    fail("cannot make symbolic link", path);
                }
                break;
        }
    }
}
