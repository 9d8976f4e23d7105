/*
 * Walks a folder tree with two threads and adds up item counts and sizes. Workers pop folders from
 * a shared stack, list each without holding the lock, then push the subfolders they found. Each
 * worker counts into its own totals and merges them under the lock when it ends. If a size tree is
 * wanted, the walk records each item's own size, and the folder sums are added afterwards on one
 * thread.
 */
#include "reference_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr int kThreads = 2;
constexpr std::size_t kListingBuffer = 32 * 1024;  // what glibc's readdir asks for

// Closes whatever it was given without a check, so it is made only after the open is known to have
// worked.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A folder waiting to be walked. It holds its parent open so it can be opened relative to it;
// the parent closes once its last waiting child has been opened.
struct PendingFolder {
    std::shared_ptr<const Descriptor> parent;  // null: `name` is the starting path
    std::string name;
    SizeNode* node;  // null when no tree is built
};

class ReferenceWalk {
public:
    ReferenceWalk(dev_t device, bool readTest) : device_(device), readTest_(readTest) {}

    // Takes no lock, so it may be called only before the workers start.
    void add(PendingFolder folder) { pending_.push_back(std::move(folder)); }

    // One worker: takes folders until none is left and no other worker can add more.
    void work() {
        // Counting locally keeps the lock out of the loop over entries.
        WalkTotals local;
        std::vector<char> buffer(kListingBuffer);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !pending_.empty() || busy_ == 0; });
            if (pending_.empty()) break;  // nobody busy and nothing left: the walk is over
            PendingFolder folder = std::move(pending_.back());
            pending_.pop_back();
            // Raised under the same lock that took the folder. Otherwise another worker could see
            // an empty stack with nobody busy and leave while this folder's children were still to
            // come.
            ++busy_;
            lock.unlock();
            std::vector<PendingFolder> found = walkFolder(std::move(folder), buffer, local);
            lock.lock();
            --busy_;
            for (PendingFolder& child : found) pending_.push_back(std::move(child));
            // Sleeping workers need waking for two reasons: there are new folders to take, or the
            // last busy worker is done and they can leave.
            if (!found.empty() || busy_ == 0) changed_.notify_all();
        }
        // The loop is left with the lock held, so the merge needs no further locking.
        totals_.items += local.items;
        totals_.bytes += local.bytes;
        totals_.allocatedBytes += local.allocatedBytes;
        totals_.errors += local.errors;
        totals_.unreadable += local.unreadable;
    }

    const WalkTotals& totals() const { return totals_; }

private:
    std::vector<PendingFolder> walkFolder(PendingFolder folder, std::vector<char>& buffer, WalkTotals& totals) {
        std::vector<PendingFolder> found;
        const int parentFd = folder.parent ? folder.parent->get() : AT_FDCWD;
        // Below the start, O_NOFOLLOW makes the open fail if a folder was replaced by a symbolic
        // link after its fstatat, so the walk cannot be led elsewhere.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.parent ? O_NOFOLLOW : 0);
        const int fd = ::openat(parentFd, folder.name.c_str(), flags);
        // Lets go of the parent as soon as it has served for the open. Its descriptor closes when
        // the last waiting child does the same, so parentFd must not be used from here on.
        folder.parent.reset();
        if (fd < 0) {
            ++totals.errors;
            return found;
        }
        const auto self = std::make_shared<const Descriptor>(fd);
        for (;;) {
            const ssize_t length = ::getdents64(fd, buffer.data(), buffer.size());
            // Zero is the end of the listing. On an error, the entries already counted and the
            // subfolders already found are kept.
            if (length <= 0) {
                if (length < 0) ++totals.errors;
                break;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
                // The step comes before the checks below, because their continue would otherwise
                // meet the same entry again without end.
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                struct stat status;
                if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    ++totals.errors;
                    continue;
                }
                ++totals.items;
                if (readTest_ && ::faccessat(fd, name, R_OK, 0) != 0) ++totals.unreadable;
                const bool isFolder = S_ISDIR(status.st_mode);
                // Folders count as zero in the tree as well as in the totals, so the two sums can
                // be compared. A file with several hard links is counted once for each name.
                const auto size = isFolder ? 0 : static_cast<std::uint64_t>(status.st_size);
                if (!isFolder) {
                    totals.bytes += size;
                    // Linux gives st_blocks in units of 512 bytes, whatever the file system's
                    // block size is.
                    totals.allocatedBytes += static_cast<std::uint64_t>(status.st_blocks) * 512;
                }
                SizeNode* child = nullptr;
                if (folder.node != nullptr) {
                    // No lock is needed, since only the worker walking this folder touches its
                    // node. The children are held by pointer, so a child's address stays good
                    // while the vector grows and can be handed on with the pending folder.
                    folder.node->children.push_back(std::make_unique<SizeNode>(SizeNode{name, size, {}}));
                    child = folder.node->children.back().get();
                }
                // A mount point is counted as an item but not entered. Each child shares this
                // folder's descriptor, which keeps it open until they have all been opened.
                if (isFolder && status.st_dev == device_) found.push_back({self, name, child});
            }
        }
        return found;
    }

    const dev_t device_;
    const bool readTest_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PendingFolder> pending_;  // a stack: depth first keeps few folders open
    int busy_ = 0;                        // workers walking a folder, who may still add more
    WalkTotals totals_;
};

// Adds the children's sums into each folder, deepest first: a folder with files of 3 and 5 bytes
// goes from 0 to 8. It must run once per tree, as a second run would add the same sizes again.
std::uint64_t rollUp(SizeNode& node) {
    for (const auto& child : node.children) node.size += rollUp(*child);
    return node.size;
}

}  // namespace

WalkTotals walkReference(const std::string& path, SizeNode* tree, bool readTest) {
    WalkTotals totals;
    struct stat status;
    if (::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        totals.errors = 1;
        return totals;
    }
    // A single file, or a symbolic link given as the start, is one item with its own size, and no
    // thread is started.
    if (!S_ISDIR(status.st_mode)) {
        totals.items = 1;
        totals.bytes = static_cast<std::uint64_t>(status.st_size);
        totals.allocatedBytes = static_cast<std::uint64_t>(status.st_blocks) * 512;
        if (tree != nullptr) tree->size = totals.bytes;
        return totals;
    }

    ReferenceWalk walk(status.st_dev, readTest);
    walk.add({nullptr, path, tree});
    std::vector<std::thread> helpers;
    // The calling thread is a worker too, so one helper fewer than kThreads is started.
    for (int i = 1; i < kThreads; ++i) helpers.emplace_back([&walk] { walk.work(); });
    walk.work();
    for (std::thread& helper : helpers) helper.join();

    // Read without the lock, which is right only because every helper has been joined.
    totals = walk.totals();
    ++totals.items;  // the starting folder
    if (tree != nullptr) rollUp(*tree);
    return totals;
}
