// A move across file systems is a copy that root makes into a folder the
// requesting user can write: the user may swap what root creates there, the
// copy must not hand the user root's privileges, must fit where it goes or
// leave nothing, and must end even when the item holds its own Trash folder.
// The helper, the client and the attacker share a private mount namespace
// with tmpfs mounts under "allowed"; the client runs as user 65534, whom a
// rule allows to move items under "allowed" into Trash folders under it.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "copy_namespace_test.h"
#include "folder_watch.h"
#include "support/file_text.h"
#include "support/mount_namespace.h"
#include "support/tool_process.h"
#include "polkit_helper_test.h"
#include "support/unprivileged_process.h"

namespace brisel::helper::testing {
namespace {

std::string describe(const struct stat& status) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", status.st_mode & 07777);
    return std::string("mode ") + mode + " owner " + std::to_string(status.st_uid) + ":" +
           std::to_string(status.st_gid) + " size " + std::to_string(status.st_size);
}

bool sameMetadata(const struct stat& a, const struct stat& b) {
    return a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_size == b.st_size &&
           a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A chain of `depth` nested folders, `name/d/d/...`, owned by the user; made
// and measured through descriptors, since its path is far too long to name.
bool makeChain(const std::string& folder, const std::string& name, int depth) {
    int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && at >= 0; ++level) {
        const char* entry = level == 0 ? name.c_str() : "d";
        const int next = mkdirat(at, entry, 0755) == 0 && fchownat(at, entry, kNobody, kNobody, 0) == 0
                             ? openat(at, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                             : -1;
        close(at);
        at = next;
    }
    if (at < 0) return false;
    close(at);
    return true;
}

int chainDepth(const std::string& folder, const std::string& name) {
    int depth = 0;
    int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* entry = name.c_str(); at >= 0; entry = "d") {
        const int next = openat(at, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(at);
        at = next;
        if (at >= 0) ++depth;
    }
    return depth;
}

// A FIFO of the user's, mode exactly `mode` whatever the umask.
bool makeFifo(const std::string& path, mode_t mode) {
    return mkfifo(path.c_str(), mode) == 0 && chown(path.c_str(), kNobody, kNobody) == 0 &&
           chmod(path.c_str(), mode) == 0;
}

// How many descriptors a process holds, once the count has stopped changing
// for 100 ms (a connection's go a moment after its client ends), or after 2 s.
size_t settledDescriptors(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    size_t count = namesIn(folder).size();
    for (int same = 0, wait = 0; same < 5 && wait < 100; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const size_t now = namesIn(folder).size();
        same = now == count ? same + 1 : 0;
        count = now;
    }
    return count;
}

// The attacker's loop: every entry that appears in `trash` (made there or
// renamed into it, hidden names too) is replaced by a link to `target` at once. A new folder the user may look into is
// watched in turn, so that what is made inside it is replaced too; one the user can't is moved aside for a link.
[[noreturn]] void swapNewEntriesForLinks(const std::string& trash, const std::string& target) {
    const int events = inotify_init1(IN_CLOEXEC);
    const int trashFolder = open(trash.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int trashWatch = inotify_add_watch(events, trash.c_str(), IN_CREATE | IN_MOVED_TO);
    if (events < 0 || trashFolder < 0 || trashWatch < 0) _exit(1);
    // Each watch's folder: its path (to watch what is made in it) and a descriptor.
    std::map<int, std::pair<std::string, int>> folders = {{trashWatch, {trash, trashFolder}}};
    alignas(inotify_event) char buffer[4096];
    for (int aside = 0;;) {
        // The link waits ready, so that one rename swaps it in.
        symlinkat(target.c_str(), trashFolder, ".link");
        const ssize_t got = read(events, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto folder = folders.find(event->wd);
            const std::string_view name = event->len == 0 ? "" : event->name;
            // Its own link and what it moved aside are not the helper's.
            if (name.empty() || name == ".link" || name.starts_with(".aside") || folder == folders.end()) continue;
            const auto& [folderPath, folderFd] = folder->second;
            if (event->mask & IN_ISDIR) {
                const std::string inside = folderPath + "/" + event->name;
                const int watch = inotify_add_watch(events, inside.c_str(), IN_CREATE | IN_MOVED_TO);
                const int fd = watch >= 0 ? open(inside.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
                if (fd >= 0) {
                    folders[watch] = {inside, fd};
                    continue;
                }
            }
            if (renameat(trashFolder, ".link", folderFd, event->name) != 0) {
                // A folder can't be replaced by a link: move it aside first.
                renameat(folderFd, event->name, trashFolder, (".aside" + std::to_string(++aside)).c_str());
                renameat(trashFolder, ".link", folderFd, event->name);
            }
            symlinkat(target.c_str(), trashFolder, ".link");
        }
    }
}

class HelperCopyAttackTest : public CopyNamespaceTest {};

// The user swaps each new entry of the Trash folder for a link to a root-owned
// program while root copies into it: no step of the copy may act on it.
TEST_F(HelperCopyAttackTest, EntriesSwappedForLinksDuringACopyNeverReachRootsFiles) {
    writeOwnedFile(path("protected/R"), "#!/bin/sh\necho root's\n", 0, 0755);
    const std::vector<std::string> topNames = namesIn(folder_.path());
    inNamespace({{path("allowed/src"), tmpfsOptions("16m")}}, [&](Failures& failures, const HelperProcess& helper) {
        const std::string trash = path("allowed/trash"), target = path("protected/R");
        struct stat before {};
        lstat(target.c_str(), &before);
        UnprivilegedProcess swapper([trash, target] { swapNewEntriesForLinks(trash, target); });
        FolderWatch watch({path("protected")});
        FolderWatch outside({folder_.path().string()}, true);

        // A FIFO, a regular file and a folder holding both, all writable by anyone.
        const auto makeItem = [&](int kind, const std::string& item) {
            if (kind == 0) return makeFifo(item, 0666);
            if (kind == 1) return writeOwnedFile(item, "mine", kNobody, 0666), true;
            makeOwnedFolder(item, kNobody, 0777);
            writeOwnedFile(item + "/file", "mine", kNobody, 0666);
            return makeFifo(item + "/fifo", 0666);
        };
        const char* kinds[] = {"FIFO", "file", "folder"};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int tries = 0;
        for (int kind = 0; tries < 200 && std::chrono::steady_clock::now() < deadline; kind = ++tries % 3) {
            const std::string item = path("allowed/src/item" + std::to_string(tries));
            if (!makeItem(kind, item)) {
                failures.check(false, "can't make " + item);
                break;
            }
            const ToolRun result = trashAs(kNobody, item, trash, helper);
            struct stat now {};
            lstat(target.c_str(), &now);
            if (!sameMetadata(before, now) || readFile(target) != "#!/bin/sh\necho root's\n") {
                failures.check(false, "try " + std::to_string(tries + 1) + " (a " + kinds[kind] + ", exit " +
                                          std::to_string(result.exitCode) + "): the root-owned file went from " +
                                          describe(before) + " to " + describe(now));
                break;
            }
        }
        failures.check(swapper.isRunning(), "the swapper stopped");
        int swapped = 0;
        for (const std::string& name : namesIn(trash)) {
            std::error_code error;
            if (name[0] != '.' && std::filesystem::read_symlink(trash + "/" + name, error) == target) ++swapped;
        }
        failures.check(swapped > 0, "the swapper never got to swap an entry");
        for (const std::string& event : watch.events()) failures.check(false, event);
        for (const std::string& event : outside.events()) failures.check(false, event);
    });
    EXPECT_EQ(namesIn(path("protected")), (std::vector<std::string>{"R", "secret"}));
    EXPECT_EQ(namesIn(folder_.path()), topNames);
    EXPECT_EQ(readFile(path("protected/secret")), "root's");
}

// A copy for the user is the user's to run: no set-ID bits, no file
// capabilities, no trusted attributes; the user's own attributes stay.
TEST_F(HelperCopyAttackTest, ACopyNeverCarriesRootsPrivileges) {
    inNamespace({{path("allowed/src"), tmpfsOptions("16m")}}, [&](Failures& failures, const HelperProcess& helper) {
        const std::string src = path("allowed/src/"), trash = path("allowed/trash/");
        writeOwnedFile(src + "set-user-id", "program", 0, 04755);
        writeOwnedFile(src + "set-group-id", "program", 0, 02755);
        writeOwnedFile(src + "attributes", "program", 0, 0755);
        // cap_net_raw, permitted and effective.
        const vfs_cap_data capability{VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE, {{1u << CAP_NET_RAW, 0}, {0, 0}}};
        const std::string attributes = src + "attributes";
        failures.check(setxattr(attributes.c_str(), "trusted.x", "t", 1, 0) == 0 &&
                           setxattr(attributes.c_str(), "user.x", "u", 1, 0) == 0 &&
                           setxattr(attributes.c_str(), "security.capability", &capability, sizeof capability, 0) == 0,
                       std::string("can't set the attributes: ") + std::strerror(errno));

        for (const char* name : {"set-user-id", "set-group-id", "attributes"}) {
            const ToolRun result = trashAs(kNobody, src + name, path("allowed/trash"), helper);
            failures.check(result.exitCode == 0, std::string(name) + ": " + result.err);
            struct stat status {};
            failures.check(lstat((trash + name).c_str(), &status) == 0, std::string(name) + " did not arrive");
            failures.check((status.st_mode & 06000) == 0, std::string(name) + " arrived with " + describe(status));
        }
        char value[64];
        const std::string copy = trash + "attributes";
        failures.check(getxattr(copy.c_str(), "security.capability", value, sizeof value) < 0,
                       "the file capability was copied");
        failures.check(getxattr(copy.c_str(), "trusted.x", value, sizeof value) < 0, "trusted.x was copied");
        const ssize_t length = getxattr(copy.c_str(), "user.x", value, sizeof value);
        failures.check(length == 1 && value[0] == 'u', "user.x was not kept");
    });
}

// A 64 MiB file with one written block arrives with its holes; a file that
// does not fit fails the move and leaves nothing.
TEST_F(HelperCopyAttackTest, SparseFilesKeepTheirHolesAndACopyThatDoesNotFitLeavesNothing) {
    constexpr off_t kSparseSize = 64 << 20, kWrittenAt = 32 << 20;
    const std::string block(4096, 's');
    inNamespace(
        {{path("allowed/src"), tmpfsOptions("128m")},
         {path("allowed/large"), tmpfsOptions("128m")},
         {path("allowed/small"), tmpfsOptions("8m")}},
        [&](Failures& failures, const HelperProcess& helper) {
            const std::string sparse = path("allowed/src/sparse");
            const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            failures.check(fd >= 0 && ftruncate(fd, kSparseSize) == 0 &&
                               pwrite(fd, block.data(), block.size(), kWrittenAt) == ssize_t(block.size()) &&
                               fchown(fd, kNobody, kNobody) == 0 && close(fd) == 0,
                           "can't make the sparse file");
            ToolRun result = trashAs(kNobody, sparse, path("allowed/large"), helper);
            failures.check(result.exitCode == 0, "the sparse file: " + result.err);
            const std::string arrived = path("allowed/large/sparse");
            struct stat status {};
            if (stat(arrived.c_str(), &status) == 0) {
                failures.check(status.st_size == kSparseSize && status.st_blocks * 512 <= (1 << 20),
                               "the sparse file arrived with " + describe(status) + ", " +
                                   std::to_string(status.st_blocks * 512) + " bytes allocated");
            }
            std::string read(block.size(), '\0');
            const int copy = open(arrived.c_str(), O_RDONLY | O_CLOEXEC);
            failures.check(
                copy >= 0 && pread(copy, read.data(), read.size(), kWrittenAt) == ssize_t(read.size()) && read == block,
                "the sparse file's written block was lost");
            if (copy >= 0) close(copy);

            const std::string trash = path("allowed/small/trash");
            makeOwnedFolder(trash, kNobody);

            // Room for 2 MiB at most; each item needs 4 MiB, the folder fills it half way.
            writeOwnedFile(path("allowed/small/filler"), std::string(6 << 20, 'f'), 0, 0644);
            const std::string big(4 << 20, 'b'), part(1 << 20, 'p');
            writeOwnedFile(path("allowed/src/big"), big, kNobody, 0644);
            makeOwnedFolder(path("allowed/src/folder/sub"), kNobody);
            for (int i = 0; i < 4; ++i) {
                writeOwnedFile(path("allowed/src/folder/sub/" + std::to_string(i)), part, kNobody, 0644);
            }
            for (const char* name : {"big", "folder"}) {
                result = trashAs(kNobody, path("allowed/src/") + name, trash, helper);
                failures.check(result.exitCode == kMoveFailedStatus &&
                                   result.err.find("No space left on device") != std::string::npos,
                               std::string(name) + ": exit " + std::to_string(result.exitCode) + " " + result.err);
                failures.check(namesIn(trash).empty(), std::string(name) + ": a partial copy was left behind");
            }
            failures.check(readFile(path("allowed/src/big")) == big, "the big file was damaged");
            for (int i = 0; i < 4; ++i) {
                failures.check(readFile(path("allowed/src/folder/sub/" + std::to_string(i))) == part,
                               "the folder was damaged");
            }
        });
}

// A mount point moved into a folder of its own file system would copy its
// copy forever: the move fails, leaves nothing, and the helper goes on.
TEST_F(HelperCopyAttackTest, AFolderMovedIntoItselfFailsAndLeavesNothing) {
    writeOwnedFile(path("allowed/docs/later"), "mine", kNobody, 0644);
    writeOwnedFile(path("allowed/docs/root-later"), "mine", kNobody, 0644);
    // The inode limit ends a copy that never stops looking, should the helper not.
    inNamespace({{path("allowed/ext"), tmpfsOptions("32m") + ",nr_inodes=20000"}}, [&](Failures& failures,
                                                                                       const HelperProcess& helper) {
        makeOwnedFolder(path("allowed/ext/T"), kNobody);
        writeOwnedFile(path("allowed/ext/data"), "mine", kNobody, 0644);
        const ToolRun result = trashAs(kNobody, path("allowed/ext"), path("allowed/ext/T"), helper);
        failures.check(result.exitCode != 0 && result.exitCode != 2 && !result.err.empty(),
                       "into itself: exit " + std::to_string(result.exitCode) + " " + result.out + result.err);
        failures.check(namesIn(path("allowed/ext/T")).empty(), "something was left in allowed/ext/T");
        failures.check(namesIn(path("allowed/ext")) == std::vector<std::string>{"T", "data"}, "allowed/ext changed");
        failures.check(readFile(path("allowed/ext/data")) == "mine", "the data was damaged");

        failures.check(pingAs(kNobody, helper).out == "pong\n", "no answer to a ping afterwards");
        for (const auto& [user, name] : {std::pair<uid_t, std::string>{kNobody, "later"}, {0, "root-later"}}) {
            const ToolRun later = trashAs(user, path("allowed/docs/" + name), path("allowed/trash"), helper);
            failures.check(later.exitCode == 0, "a later request of " + std::to_string(user) + ": " + later.err);
        }
    });
}

// 3,000 nested folders, more than the helper may hold descriptors: moved
// whole; and where the copy runs out of room half way, removed whole.
TEST_F(HelperCopyAttackTest, DeepTreesAreCopiedWholeOrNotAtAll) {
    constexpr int kDepth = 3000;
    inNamespace(
        {{path("allowed/deep"), tmpfsOptions("64m")},
         {path("allowed/deep-trash"), tmpfsOptions("64m")},
         {path("allowed/narrow"), tmpfsOptions("64m") + ",nr_inodes=1000"}},
        [&](Failures& failures, const HelperProcess& helper) {
            failures.check(
                makeChain(path("allowed/deep"), "chain", kDepth) && makeChain(path("allowed/deep"), "second", kDepth),
                "can't make the chains");
            // Whatever the helper keeps open after its first request (a bus
            // connection, say) is counted in.
            writeOwnedFile(path("allowed/deep/first"), "mine", kNobody, 0644);
            const ToolRun first = trashAs(kNobody, path("allowed/deep/first"), path("allowed/deep-trash"), helper);
            failures.check(first.exitCode == 0, "the first request: " + first.err);
            const size_t descriptors = settledDescriptors(helper.pid());

            ToolRun result = trashAs(kNobody, path("allowed/deep/chain"), path("allowed/deep-trash"), helper);
            failures.check(result.exitCode == 0,
                           "the deep tree: exit " + std::to_string(result.exitCode) + " " + result.err);
            const int arrived = chainDepth(path("allowed/deep-trash"), "chain");
            failures.check(arrived == kDepth, "the copy is " + std::to_string(arrived) + " folders deep");
            failures.check(chainDepth(path("allowed/deep"), "chain") == 0, "the source was left behind");

            result = trashAs(kNobody, path("allowed/deep/second"), path("allowed/narrow"), helper);
            failures.check(result.exitCode == kMoveFailedStatus,
                           "the tree that does not fit: exit " + std::to_string(result.exitCode) + " " + result.err);
            failures.check(namesIn(path("allowed/narrow")).empty(), "a partial copy was left behind");
            failures.check(chainDepth(path("allowed/deep"), "second") == kDepth, "the source was damaged");

            const size_t after = settledDescriptors(helper.pid());
            failures.check(after == descriptors, "the helper holds " + std::to_string(after) + " descriptors, not " +
                                                     std::to_string(descriptors));
            failures.check(pingAs(kNobody, helper).out == "pong\n", "no answer to a ping afterwards");
        });
}

}  // namespace
}  // namespace brisel::helper::testing
