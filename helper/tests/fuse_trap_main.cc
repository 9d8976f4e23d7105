// A FUSE file system that lies, for the helper's copy tests: what a user can
// mount for herself and offer root to copy from or into.
//
//   brisel-helper-fuse-trap LOG MOUNTPOINT
//
// Mounted with allow_other (through fusermount3 when not run as root), it
// serves in its root:
//   hang         a regular file whose read never gets an answer
//   huge-link    a symbolic link whose attributes claim a size of 2^62
//   endless      a folder whose listing never ends (e0, e1, ... all empty files)
//   stuck-holes  a regular file whose lseek(SEEK_HOLE) answers the offset asked
//   sink         a writable folder: every byte written into a file anywhere
//                in the file system is appended to LOG, outside the mount
// Everything else behaves as an ordinary file system held in memory, one that
// believes whatever owner and mode it is told. It runs until it is killed.

#define FUSE_USE_VERSION 34

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// What a node lies about. Plain is the honest kind, and the only one whose content can be written
// or resized and whose folder accepts new entries; the handlers refuse or ignore such changes on
// the others.
enum class Kind { Plain, Hang, HugeLink, Endless, EndlessEntry, StuckHoles };

// One inode. Names live in the parent's `entries`, not here, so several hard links can lead to the
// same node.
struct Node {
    Kind kind = Kind::Plain;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 1;
    std::string data;  // a file's content or a link's target
    // Filled for honest folders only; the endless folder makes its names up when asked.
    std::map<std::string, fuse_ino_t> entries;
    timespec accessed{}, modified{}, changed{};
};

// Fits a signed 64-bit off_t, whose largest value is 2^63 - 1.
constexpr off_t kHugeSize = off_t(1) << 62;
// The hanging file has no data but claims this size, so that it doesn't look empty to a reader
// that goes by the size.
constexpr off_t kHangSize = 4096;

// Nodes are never erased, not even when their last name is removed, so a file still open stays
// readable, inode numbers aren't reused and pointers into the map stay valid while it grows.
std::map<fuse_ino_t, Node> nodes;
// The first node made takes the root's number, so main must create the root before anything else.
fuse_ino_t nextInode = FUSE_ROOT_ID;
// The one node behind every name in the endless folder, so that listing it costs no memory per
// entry.
fuse_ino_t endlessEntry = 0;
int logFd = -1;

timespec now() {
    timespec time{};
    clock_gettime(CLOCK_REALTIME, &time);
    return time;
}

// A node owned by `request`'s caller, or by the program's own user.
fuse_ino_t addNode(Kind kind, mode_t mode, const std::string& data = {}, fuse_req_t request = nullptr) {
    const fuse_ctx* caller = request ? fuse_req_ctx(request) : nullptr;
    Node node;
    node.kind = kind;
    node.mode = mode;
    node.uid = caller ? caller->uid : getuid();
    node.gid = caller ? caller->gid : getgid();
    node.links = S_ISDIR(mode) ? 2 : 1;
    node.data = data;
    node.accessed = node.modified = node.changed = now();
    const fuse_ino_t inode = nextInode++;
    nodes[inode] = node;
    return inode;
}

// The size reported, which for two kinds has nothing to do with the data held: the huge link's
// target is the 8 bytes "anywhere".
off_t sizeOf(const Node& node) {
    if (node.kind == Kind::HugeLink) return kHugeSize;
    if (node.kind == Kind::Hang) return kHangSize;
    return off_t(node.data.size());
}

// Throws for an unknown inode, so callers pass one taken from an entry or checked beforehand.
struct stat attributesOf(fuse_ino_t inode) {
    const Node& node = nodes.at(inode);
    struct stat status {};
    status.st_ino = inode;
    status.st_mode = node.mode;
    status.st_nlink = node.links;
    status.st_uid = node.uid;
    status.st_gid = node.gid;
    status.st_size = S_ISDIR(node.mode) ? 4096 : sizeOf(node);
    status.st_blksize = 4096;
    // Blocks of 512 bytes, rounded up: 5000 bytes give (5000 + 511) / 512 = 10. The huge link
    // reports none, whatever size it claims.
    status.st_blocks = node.kind == Kind::HugeLink ? 0 : (status.st_size + 511) / 512;
    status.st_atim = node.accessed;
    status.st_mtim = node.modified;
    status.st_ctim = node.changed;
    return status;
}

// Nothing is cached: every question reaches the file system, so its lies do too.
void replyEntry(fuse_req_t request, fuse_ino_t inode) {
    fuse_entry_param entry{};
    entry.ino = inode;
    entry.generation = 1;
    entry.attr = attributesOf(inode);
    fuse_reply_entry(request, &entry);
}

// Null for both an unknown inode and one that isn't a folder; the handlers answer ENOTDIR to
// either.
Node* folderOf(fuse_ino_t inode) {
    const auto found = nodes.find(inode);
    return found != nodes.end() && S_ISDIR(found->second.mode) ? &found->second : nullptr;
}

// Accepts "e" followed by digits only: "e12" passes, "e" and "e1x" don't. Lookups must accept
// every name that readFolder makes up.
bool isEndlessName(const char* name) {
    if (name[0] != 'e' || name[1] == '\0') return false;
    for (const char* at = name + 1; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return false;
    }
    return true;
}

// As in the other handlers, each path sends one reply and then leaves; the cast to void lets a
// reply and the return share a statement.
void lookUp(fuse_req_t request, fuse_ino_t parent, const char* name) {
    Node* folder = folderOf(parent);
    if (folder == nullptr) return (void)fuse_reply_err(request, ENOTDIR);
    if (folder->kind == Kind::Endless) {
        return isEndlessName(name) ? replyEntry(request, endlessEntry) : (void)fuse_reply_err(request, ENOENT);
    }
    const auto found = folder->entries.find(name);
    if (found == folder->entries.end()) return (void)fuse_reply_err(request, ENOENT);
    replyEntry(request, found->second);
}

// The kernel's forget messages expect no answer, but the request still has to be released, which
// fuse_reply_none does. No lookup count is kept because nodes stay for good.
void forget(fuse_req_t request, fuse_ino_t, uint64_t) { fuse_reply_none(request); }

void forgetMany(fuse_req_t request, size_t, fuse_forget_data*) { fuse_reply_none(request); }

void getAttributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    if (nodes.count(inode) == 0) return (void)fuse_reply_err(request, ENOENT);
    const struct stat status = attributesOf(inode);
    fuse_reply_attr(request, &status, 0);
}

void setAttributes(fuse_req_t request, fuse_ino_t inode, struct stat* attributes, int which, fuse_file_info*) {
    const auto found = nodes.find(inode);
    if (found == nodes.end()) return (void)fuse_reply_err(request, ENOENT);
    Node& node = found->second;
    // Only the permission bits are replaced, set-user-ID and its like included; the file type
    // stays as created.
    if (which & FUSE_SET_ATTR_MODE) node.mode = (node.mode & S_IFMT) | (attributes->st_mode & 07777);
    if (which & FUSE_SET_ATTR_UID) node.uid = attributes->st_uid;
    if (which & FUSE_SET_ATTR_GID) node.gid = attributes->st_gid;
    // Growing pads with zero bytes. On the lying kinds a new size is ignored, yet the call still
    // succeeds.
    if ((which & FUSE_SET_ATTR_SIZE) && node.kind == Kind::Plain) node.data.resize(size_t(attributes->st_size));
    if (which & FUSE_SET_ATTR_ATIME) node.accessed = attributes->st_atim;
    if (which & FUSE_SET_ATTR_MTIME) node.modified = attributes->st_mtim;
    if (which & FUSE_SET_ATTR_ATIME_NOW) node.accessed = now();
    if (which & FUSE_SET_ATTR_MTIME_NOW) node.modified = now();
    node.changed = now();
    // This sends the request's only reply, with the attributes as they are after the change.
    getAttributes(request, inode, nullptr);
}

void readLink(fuse_req_t request, fuse_ino_t inode) {
    const auto found = nodes.find(inode);
    // EINVAL is what readlink gives for something that isn't a link.
    if (found == nodes.end() || !S_ISLNK(found->second.mode)) return (void)fuse_reply_err(request, EINVAL);
    fuse_reply_readlink(request, found->second.data.c_str());
}

// A new entry `name` of `parent` for a node made by `make`; answers its inode, 0 after a reply of failure.
template <typename Make>
fuse_ino_t addEntry(fuse_req_t request, fuse_ino_t parent, const char* name, Make make) {
    Node* folder = folderOf(parent);
    // The comma operator sends the failure and then yields 0, which can't be a real inode because
    // numbering starts at the root's.
    if (folder == nullptr || folder->kind != Kind::Plain) return fuse_reply_err(request, folder ? EPERM : ENOTDIR), 0;
    if (folder->entries.count(name) != 0) return fuse_reply_err(request, EEXIST), 0;
    // `make` runs only once the name is known to be free, so a refused request leaves no stray
    // node. Adding to the map doesn't move its elements, so `folder` stays valid across the call.
    const fuse_ino_t inode = make();
    folder->entries[name] = inode;
    // A subfolder's ".." counts as a link to its parent.
    if (S_ISDIR(nodes.at(inode).mode)) ++folder->links;
    return inode;
}

void makeNode(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
    // The mode is taken whole, since for mknod it carries the file type; makeFolder and createFile
    // set the type themselves.
    const fuse_ino_t inode = addEntry(request, parent, name, [&] { return addNode(Kind::Plain, mode, {}, request); });
    if (inode != 0) replyEntry(request, inode);
}

void makeFolder(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode) {
    const fuse_ino_t inode =
        addEntry(request, parent, name, [&] { return addNode(Kind::Plain, S_IFDIR | (mode & 07777), {}, request); });
    if (inode != 0) replyEntry(request, inode);
}

void makeLink(fuse_req_t request, const char* target, fuse_ino_t parent, const char* name) {
    const fuse_ino_t inode =
        addEntry(request, parent, name, [&] { return addNode(Kind::Plain, S_IFLNK | 0777, target, request); });
    if (inode != 0) replyEntry(request, inode);
}

void createFile(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* file) {
    const fuse_ino_t inode =
        addEntry(request, parent, name, [&] { return addNode(Kind::Plain, S_IFREG | (mode & 07777), {}, request); });
    if (inode == 0) return;
    // A create is answered with the entry and the opened file in one reply, so replyEntry can't
    // serve here. The timeouts stay zero, as they do there.
    fuse_entry_param entry{};
    entry.ino = inode;
    entry.generation = 1;
    entry.attr = attributesOf(inode);
    fuse_reply_create(request, &entry, file);
}

// Serves both unlink and rmdir, with `folder` telling which. The wrong kind of target is refused:
// ENOTDIR for rmdir on a file, EISDIR for unlink on a folder.
void removeEntry(fuse_req_t request, fuse_ino_t parent, const char* name, bool folder) {
    Node* from = folderOf(parent);
    if (from == nullptr || from->kind == Kind::Endless) return (void)fuse_reply_err(request, from ? EPERM : ENOTDIR);
    const auto found = from->entries.find(name);
    if (found == from->entries.end()) return (void)fuse_reply_err(request, ENOENT);
    Node& node = nodes.at(found->second);
    if (folder != S_ISDIR(node.mode)) return (void)fuse_reply_err(request, folder ? ENOTDIR : EISDIR);
    if (folder && node.kind == Kind::Plain && !node.entries.empty()) return (void)fuse_reply_err(request, ENOTEMPTY);
    if (folder) --from->links;
    // Only the name goes away; the node remains with one link fewer, for other names or open
    // files.
    --node.links;
    node.changed = now();
    from->entries.erase(found);
    fuse_reply_err(request, 0);
}

void unlinkEntry(fuse_req_t request, fuse_ino_t parent, const char* name) { removeEntry(request, parent, name, false); }

void removeFolder(fuse_req_t request, fuse_ino_t parent, const char* name) { removeEntry(request, parent, name, true); }

void renameEntry(fuse_req_t request, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
                 unsigned int flags) {
    Node* from = folderOf(parent);
    Node* to = folderOf(newParent);
    if (from == nullptr || to == nullptr) return (void)fuse_reply_err(request, ENOTDIR);
    if (from->kind != Kind::Plain || to->kind != Kind::Plain) return (void)fuse_reply_err(request, EPERM);
    // RENAME_NOREPLACE is the one flag supported. An exchange, for instance, gets EINVAL and isn't
    // carried out as a plain rename.
    if (flags & ~unsigned(RENAME_NOREPLACE)) return (void)fuse_reply_err(request, EINVAL);
    const auto found = from->entries.find(name);
    if (found == from->entries.end()) return (void)fuse_reply_err(request, ENOENT);
    const auto existing = to->entries.find(newName);
    if (existing != to->entries.end()) {
        if (flags & RENAME_NOREPLACE) return (void)fuse_reply_err(request, EEXIST);
        const Node& replaced = nodes.at(existing->second);
        if (S_ISDIR(replaced.mode) && !replaced.entries.empty()) return (void)fuse_reply_err(request, ENOTEMPTY);
    }
    // Copied before the erase, which invalidates `found`.
    const fuse_ino_t inode = found->second;
    from->entries.erase(found);
    to->entries[newName] = inode;
    // The moved folder's ".." now points to the new parent. Within one parent the two steps cancel
    // out.
    if (S_ISDIR(nodes.at(inode).mode)) --from->links, ++to->links;
    fuse_reply_err(request, 0);
}

void linkEntry(fuse_req_t request, fuse_ino_t inode, fuse_ino_t newParent, const char* newName) {
    const auto found = nodes.find(inode);
    if (found == nodes.end() || S_ISDIR(found->second.mode)) return (void)fuse_reply_err(request, EPERM);
    // Here `make` creates nothing and hands back the existing inode. The link count is raised only
    // after the entry is in place, so a refusal such as EEXIST leaves it alone.
    if (addEntry(request, newParent, newName, [&] { return inode; }) == 0) return;
    ++nodes.at(inode).links;
    replyEntry(request, inode);
}

// Opening keeps no state of its own; reads and writes find the node by inode, and release has
// nothing to free.
void openFile(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
    if (nodes.count(inode) == 0) return (void)fuse_reply_err(request, ENOENT);
    fuse_reply_open(request, file);
}

void readFile(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    const Node& node = nodes.at(inode);
    // Kept waiting for good: the request is never answered.
    if (node.kind == Kind::Hang) return;
    // An empty reply means end of file.
    if (offset >= off_t(node.data.size())) return (void)fuse_reply_buf(request, nullptr, 0);
    // Cut at the end of the data: 100 bytes asked at offset 4990 of a 5000-byte file give 10.
    const size_t length = std::min(size, node.data.size() - size_t(offset));
    fuse_reply_buf(request, node.data.data() + offset, length);
}

void writeFile(fuse_req_t request, fuse_ino_t inode, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
    Node& node = nodes.at(inode);
    if (node.kind != Kind::Plain) return (void)fuse_reply_err(request, EPERM);
    // The log is written before the content in memory, so if it fails the caller gets EIO and the
    // file is unchanged. It receives the bare bytes in order of arrival, without file name or
    // offset. A short write continues where it stopped, and a result of 0 counts as failure so
    // that the loop can't spin.
    for (size_t written = 0; written < size;) {
        const ssize_t put = ::write(logFd, buffer + written, size - written);
        if (put <= 0) return (void)fuse_reply_err(request, EIO);
        written += size_t(put);
    }
    // A write past the end leaves zeros in the gap: 2 bytes at offset 10 of a 3-byte file make it
    // 12 long, with bytes 3 to 9 zero.
    if (node.data.size() < size_t(offset) + size) node.data.resize(size_t(offset) + size);
    node.data.replace(size_t(offset), size, buffer, size);
    node.modified = node.changed = now();
    fuse_reply_write(request, size);
}

// An error code of 0 is how libfuse reports success. This stands in for flush, release and
// releasedir, which have nothing to do here.
void succeed(fuse_req_t request, fuse_ino_t, fuse_file_info*) { fuse_reply_err(request, 0); }

void succeedSync(fuse_req_t request, fuse_ino_t, int, fuse_file_info*) { fuse_reply_err(request, 0); }

void openFolder(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
    if (folderOf(inode) == nullptr) return (void)fuse_reply_err(request, ENOTDIR);
    fuse_reply_open(request, file);
}

// Entry `offset` on, as many as fit; the endless folder always has more.
void readFolder(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    const Node* folder = folderOf(inode);
    if (folder == nullptr) return (void)fuse_reply_err(request, ENOTDIR);
    std::string buffer(size, '\0');
    size_t used = 0;
    // `next` is the offset the kernel hands back to continue after this entry.
    const auto add = [&](const std::string& name, fuse_ino_t entry, off_t next) {
        struct stat status {};
        status.st_ino = entry;
        status.st_mode = nodes.at(entry).mode;
        const size_t length =
            fuse_add_direntry(request, buffer.data() + used, size - used, name.c_str(), &status, next);
        // fuse_add_direntry returns the space an entry needs even when it doesn't fit and wasn't
        // written, so a larger value means the buffer is full.
        if (length > size - used) return false;
        used += length;
        return true;
    };
    if (folder->kind == Kind::Endless) {
        // The offset is the number in the name: a call at offset 3 starts with "e3", which carries
        // 4 as its next offset. Only a full buffer ends the loop.
        for (off_t at = offset; add("e" + std::to_string(at), endlessEntry, at + 1); ++at) {
        }
    } else {
        off_t at = 0;
        for (const auto& [name, entry] : folder->entries) {
            // The offset counts entries already given. At offset 2 the first two are skipped, and
            // the third goes out with 3 as its next offset. When none is left the reply is empty,
            // which ends the listing.
            if (at++ < offset) continue;
            if (!add(name, entry, at)) break;
        }
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void fileSystemStatus(fuse_req_t request, fuse_ino_t) {
    struct statvfs status {};
    status.f_bsize = status.f_frsize = 4096;
    // Fixed figures, not measured from the nodes: 2^20 blocks of 4096 bytes show 4 GiB, all of it
    // free, however much has been written.
    status.f_blocks = status.f_bfree = status.f_bavail = 1 << 20;
    status.f_files = status.f_ffree = status.f_favail = 1 << 20;
    status.f_namemax = 255;
    fuse_reply_statfs(request, &status);
}

void seek(fuse_req_t request, fuse_ino_t inode, off_t offset, int whence, fuse_file_info*) {
    const Node& node = nodes.at(inode);
    const off_t size = sizeOf(node);
    // It says data starts here and a hole starts here too, wherever it is asked.
    if (node.kind == Kind::StuckHoles && (whence == SEEK_DATA || whence == SEEK_HOLE)) {
        // This comes before the check against the size, so even an offset past the end is echoed.
        // A copy loop that alternates between the two questions gets no further.
        return (void)fuse_reply_lseek(request, offset);
    }
    if (whence != SEEK_DATA && whence != SEEK_HOLE) return (void)fuse_reply_err(request, EINVAL);
    // Honest files are one run of data with a hole at the end. For 5000 bytes, asking at 100 gives
    // 100 for data and 5000 for a hole, while asking at 5000 gives ENXIO.
    if (offset >= size) return (void)fuse_reply_err(request, ENXIO);
    fuse_reply_lseek(request, whence == SEEK_DATA ? offset : size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brisel-helper-fuse-trap LOG MOUNTPOINT\n");
        return 64;
    }
    // Opened before the mount, so the log is ready for the first write that arrives.
    logFd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const fuse_ino_t root = addNode(Kind::Plain, S_IFDIR | 0755);
    std::string stuck(5000, '\0');
    // A repeating alphabet, so that the bytes differ from the zeros of a hole.
    for (size_t at = 0; at < stuck.size(); ++at) stuck[at] = char('a' + at % 26);
    const fuse_ino_t endless = addNode(Kind::Endless, S_IFDIR | 0755);
    endlessEntry = addNode(Kind::EndlessEntry, S_IFREG | 0644);
    const std::map<std::string, fuse_ino_t> entries = {
        {"hang", addNode(Kind::Hang, S_IFREG | 0644)},
        {"huge-link", addNode(Kind::HugeLink, S_IFLNK | 0777, "anywhere")},
        {"endless", endless},
        {"stuck-holes", addNode(Kind::StuckHoles, S_IFREG | 0644, stuck)},
        {"sink", addNode(Kind::Plain, S_IFDIR | 0777)},
    };
    nodes.at(root).entries = entries;
    // The entries were assigned directly, past addEntry and its counting, so the links for the two
    // subfolders, "endless" and "sink", are added here.
    nodes.at(root).links += 2;

    fuse_lowlevel_ops operations{};
    operations.lookup = lookUp;
    operations.forget = forget;
    operations.forget_multi = forgetMany;
    operations.getattr = getAttributes;
    operations.setattr = setAttributes;
    operations.readlink = readLink;
    operations.mknod = makeNode;
    operations.mkdir = makeFolder;
    operations.symlink = makeLink;
    operations.unlink = unlinkEntry;
    operations.rmdir = removeFolder;
    operations.rename = renameEntry;
    operations.link = linkEntry;
    operations.create = createFile;
    operations.open = openFile;
    operations.read = readFile;
    operations.write = writeFile;
    operations.flush = succeed;
    operations.release = succeed;
    operations.fsync = succeedSync;
    operations.opendir = openFolder;
    operations.readdir = readFolder;
    operations.releasedir = succeed;
    operations.fsyncdir = succeedSync;
    operations.statfs = fileSystemStatus;
    operations.lseek = seek;

    // As its user mounts it: libfuse has fusermount3 (set-user-ID root) mount
    // it, with allow_other let in by "user_allow_other" in /etc/fuse.conf.
    char program[] = "brisel-helper-fuse-trap", option[] = "-o",
         values[] = "allow_other,fsname=brisel-trap,subtype=brisel-trap";
    char* arguments[] = {program, option, values, nullptr};
    fuse_args parsed = FUSE_ARGS_INIT(3, arguments);
    fuse_session* session = fuse_session_new(&parsed, &operations, sizeof operations, nullptr);
    // The handlers let a termination signal end the loop below, so that the unmount still runs.
    if (session == nullptr || fuse_set_signal_handlers(session) != 0 || fuse_session_mount(session, argv[2]) != 0) {
        return 1;
    }
    // This loop handles one request at a time, so the nodes need no lock. A handler must return
    // for others to be served; the hanging read does so and leaves just its own request waiting.
    const int result = fuse_session_loop(session);
    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    return result == 0 ? 0 : 1;
}
