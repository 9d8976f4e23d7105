// Where a copy across file systems must stop: at what the Trash folder would
// add to it (an inherited ACL), at a mount inside the item, at the room root
// keeps for itself, at a file system the user runs (FUSE), at a source that
// never answers or lies about itself; and what it leaves behind after a crash
// or asks of memory for a huge folder. The helper, the client and every mount
// live in a private mount namespace; user 65534 may move items under
// "allowed" into Trash folders under it, and "bob" (4242) owns other people's
// files.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "copy_namespace_test.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/tool_process.h"

namespace brisel::helper::testing {
namespace {

constexpr uid_t kBob = 4242;
constexpr const char* kBobsSecret = "bob secret 42";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string exitAndError(const ToolRun& run) {
    return "exit " + std::to_string(run.exitCode) + " " + run.out + run.err;
}

// Every item under `root` ("" for the root itself), with its type, mode,
// owner, and its content or target: what a copy or a failed move must keep.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    const auto describe = [&](const std::string& path, const std::string& relative) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) return (void)(tree[relative] = "missing");
        char mode[16];
        std::snprintf(mode, sizeof mode, "%07o", unsigned(status.st_mode));
        std::string text =
            std::string(mode) + " " + std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid);
        if (S_ISREG(status.st_mode)) text += " \"" + readFile(path) + "\"";
        std::error_code error;
        if (S_ISLNK(status.st_mode)) text += " -> " + std::filesystem::read_symlink(path, error).string();
        tree[relative] = text;
    };
    describe(root, "");
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(root, error))) return tree;
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        describe(entry->path(), std::filesystem::relative(entry->path(), root).string());
    }
    if (error) tree["<error>"] = error.message();
    return tree;
}

std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    std::string text;
    for (const auto& [name, was] : before) {
        const auto now = after.find(name);
        if (now == after.end())
            text += " '" + name + "' is gone;";
        else if (now->second != was)
            text += " '" + name + "' was " + was + ", is " + now->second + ";";
    }
    for (const auto& [name, is] : after) {
        if (before.count(name) == 0) text += " '" + name + "' appeared (" + is + ");";
    }
    return text;
}

// The names of `after` that `before` did not have.
std::string newNames(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::string added;
    for (const std::string& name : after) {
        if (std::find(before.begin(), before.end(), name) == before.end()) added += " " + name;
    }
    return added;
}

std::vector<std::string> stagingFoldersIn(const std::string& folder) {
    std::vector<std::string> staging;
    for (const std::string& name : namesIn(folder)) {
        if (name.starts_with(".brisel-copy-")) staging.push_back(name);
    }
    return staging;
}

ChildSetup asTheUser() {
    ChildSetup setup;
    setup.asNobody = true;
    return setup;
}

// A project folder that anyone may add to (1777), of the user's, holding
// bob's private file and bob's private folder.
void makeSharedProject(const std::string& folder) {
    makeOwnedFolder(folder, kNobody, 01777);
    writeOwnedFile(folder + "/secret", kBobsSecret, kBob, 0640);
    makeOwnedFolder(folder + "/bobs", kBob, 0750);
    writeOwnedFile(folder + "/bobs/notes", "bob's notes", kBob, 0640);
}

// What a child process of uid and gid 65534 can read: the text lists what it
// should not have been able to.
std::string whatTheUserCanRead(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
    const ChildOutcome outcome = runInChild(asTheUser(), [&] {
        std::string opened;
        for (const std::string& file : files) {
            const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) opened += " read " + file + ";", close(fd);
        }
        for (const std::string& folder : folders) {
            DIR* listing = opendir(folder.c_str());
            if (listing != nullptr) opened += " listed " + folder + ";", closedir(listing);
        }
        return opened;
    });
    return outcome.ok ? outcome.result : "the child of uid 65534 failed: " + outcome.stderrText;
}

// A program run to its end, for at most `limit`, with `watch` called every
// 20 ms meanwhile. Its output goes to memory files, so nothing waits on a pipe.
struct WatchedRun {
    ToolRun run;
    bool timedOut = false;
};

std::string contentOf(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, size_t(got));
        at += got;
    }
    return text;
}

WatchedRun runWatched(const std::vector<std::string>& command, std::chrono::seconds limit,
                      const std::function<void()>& watch = {}) {
    const int out = memfd_create("out", MFD_CLOEXEC), err = memfd_create("err", MFD_CLOEXEC);
    WatchedRun result;
    {
        ToolProcess program(ToolLaunch{.args = command, .stdoutFd = out, .stderrFd = err});
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::optional<int> status;
        while (!(status = program.waitForExit(std::chrono::milliseconds(20)))) {
            if (watch) watch();
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
        if (!status) {
            result.timedOut = true;
            program.signal(SIGKILL);
            status = program.waitForExit(std::chrono::seconds(10));
        }
        result.run.exitCode = status.value_or(-1);
    }
    result.run.out = contentOf(out);
    result.run.err = contentOf(err);
    close(out);
    close(err);
    if (result.timedOut) result.run.err += " [no answer within " + std::to_string(limit.count()) + " s]";
    return result;
}

// Resident memory of a process in KiB, -1 once it is gone.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

// Its children's children too, from each thread's list.
std::vector<pid_t> descendantsOf(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            found.push_back(child);
            for (pid_t below : descendantsOf(child)) found.push_back(below);
        }
    }
    return found;
}

// Whether `pid` runs still: a zombie waiting for its parent does not.
bool isAlive(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:")) return line.find('Z') == std::string::npos;
    }
    return false;
}

// The most each process of a tree held at any sample.
class MemoryPeaks {
public:
    void sample(pid_t root) {
        std::vector<pid_t> processes = descendantsOf(root);
        processes.push_back(root);
        for (pid_t pid : processes) {
            const long now = residentKiB(pid);
            long& peak = peaks_[pid];
            if (now > peak) peak = now;
        }
        ++samples_;
    }
    // The largest peak and whose it was.
    std::pair<pid_t, long> largest() const {
        std::pair<pid_t, long> most{0, 0};
        for (const auto& [pid, peak] : peaks_) {
            if (peak > most.second) most = {pid, peak};
        }
        return most;
    }
    std::string text(pid_t helper) const {
        std::string text = std::to_string(samples_) + " samples:";
        for (const auto& [pid, peak] : peaks_) {
            text +=
                (pid == helper ? " helper " : " child ") + std::to_string(pid) + " " + std::to_string(peak) + " KiB;";
        }
        return text;
    }

private:
    std::map<pid_t, long> peaks_;
    int samples_ = 0;
};

// Free blocks and free inodes of a file system, once what was written is on it.
struct Room {
    unsigned long long freeBlocks = 0, availableBlocks = 0, freeInodes = 0;
};

Room roomOf(const std::string& folder) {
    Room room;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statvfs status {};
    if (fd >= 0 && syncfs(fd) == 0 && fstatvfs(fd, &status) == 0) {
        room = {status.f_bfree, status.f_bavail, status.f_ffree};
    }
    if (fd >= 0) close(fd);
    return room;
}

std::string describe(const Room& room) {
    return std::to_string(room.freeBlocks) + " free blocks (" + std::to_string(room.availableBlocks) + " for users), " +
           std::to_string(room.freeInodes) + " free inodes";
}

class HelperCopyBoundaryTest : public CopyNamespaceTest {
protected:
    // A 32 MiB ext4 image with the usual 5% of root's reserved blocks, mounted
    // (through a loop device that goes with the mount) at `mountPoint` in the
    // calling namespace; `prepare` runs on it before the user fills it: after
    // that every block left is root's. False when it can't be made so.
    bool mountFullExt4(const std::string& mountPoint, const std::function<void()>& prepare, Failures& failures) const {
        constexpr unsigned long long kImageSize = 32 << 20;
        const std::string image = path("ext4.img");
        writeFile(image, "");
        std::filesystem::resize_file(image, kImageSize);
        makeOwnedFolder(mountPoint, kNobody);
        const ToolRun made = runTool(
            {"mkfs.ext4", "-q", "-F", "-b", "1024", "-m", "5", "-E", "lazy_itable_init=0,lazy_journal_init=0", image});
        const ToolRun mounted = runTool({"mount", "-o", "loop", image, mountPoint});
        // The filling below must never reach the file system the test folder is on.
        struct statvfs status {};
        if (made.exitCode != 0 || mounted.exitCode != 0 || statvfs(mountPoint.c_str(), &status) != 0 ||
            status.f_blocks * status.f_frsize > kImageSize) {
            failures.check(false, "can't mount an ext4 image: " + exitAndError(made) + exitAndError(mounted));
            return false;
        }
        makeOwnedFolder(mountPoint, kNobody);
        makeOwnedFolder(mountPoint + "/fill", kNobody);
        prepare();
        // Written as the user until the file system says no: in ever smaller
        // pieces, and again once delayed allocation has settled.
        const ChildOutcome filled = runInChild(asTheUser(), [&] {
            int files = 0;
            for (int round = 0; round < 5 && roomOf(mountPoint).availableBlocks > 0; ++round) {
                for (const size_t piece : {size_t(1) << 20, size_t(64) << 10, size_t(4) << 10, size_t(1) << 10}) {
                    const std::string name = mountPoint + "/fill/" + std::to_string(files++);
                    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    const std::string data(piece, 'f');
                    for (size_t written = 0;
                         fd >= 0 && written < kImageSize && write(fd, data.data(), data.size()) == ssize_t(data.size());
                         written += piece) {
                    }
                    if (fd >= 0) fsync(fd), close(fd);
                }
            }
            return std::string();
        });
        const Room room = roomOf(mountPoint);
        failures.check(filled.ok && room.availableBlocks == 0 && room.freeBlocks > 0,
                       "the file system is not full for users with blocks left for root: " + describe(room) + " " +
                           filled.stderrText);
        return filled.ok && room.availableBlocks == 0 && room.freeBlocks > 0;
    }

    // The trap file system, mounted by user 65534 at `mountPoint` as a user
    // does: through fusermount3, with allow_other, which the namespace's own
    // /etc/fuse.conf allows. This machine's /dev/fuse may be root's alone
    // (0600); a desktop's is open to everyone, and so is the one bound over it
    // in the namespace: a node of the same device on `deviceFolder`, a tmpfs
    // of the namespace's. Killed when the answer goes (or with the test), which
    // leaves every request to it answered with an error.
    std::unique_ptr<ToolProcess> mountTrap(const std::string& mountPoint, const std::string& deviceFolder,
                                           Failures& failures) const {
        writeFile(path("fuse.conf"), "user_allow_other\n");
        bindMount(path("fuse.conf"), "/etc/fuse.conf");
        const std::string device = deviceFolder + "/fuse";
        failures.check(mknod(device.c_str(), S_IFCHR | 0666, makedev(10, 229)) == 0 && chmod(device.c_str(), 0666) == 0,
                       std::string("can't make a FUSE device node: ") + std::strerror(errno));
        bindMount(device, "/dev/fuse");
        makeOwnedFolder(mountPoint, kNobody);
        writeOwnedFile(trapLog(), "", kNobody, 0600);
        auto trap = std::make_unique<ToolProcess>(ToolLaunch{
            .args = {"/usr/bin/setpriv", "--pdeathsig", "KILL", BRISEL_FUSE_TRAP_EXECUTABLE, trapLog(), mountPoint},
            .asNobody = true});
        // Only the mounted file system has "sink".
        struct stat status {};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (lstat((mountPoint + "/sink").c_str(), &status) != 0) {
            if (trap->waitForExit(std::chrono::milliseconds(20)) || std::chrono::steady_clock::now() > deadline) {
                failures.check(false, "the FUSE file system was not mounted: " + exitAndError(trap->stop()));
                break;
            }
        }
        return trap;
    }

    // What the trap file system was given to write.
    std::string trapLog() const { return path("fuse-writes.log"); }
};

// A default ACL of the user's on the Trash folder would be inherited by every
// copy made in it and open bob's files to her: the copies carry the source's
// ACLs, and here there are none.
TEST_F(HelperCopyBoundaryTest, CopiesTakeNoAccessFromTheTrashFoldersDefaultAcl) {
    inNamespace({{path("allowed/src"), tmpfsOptions("16m")}, {path("allowed/acl-trash"), tmpfsOptions("16m")}},
                [&](Failures& failures, const HelperProcess& helper) {
                    const std::string project = path("allowed/src/project"), trash = path("allowed/acl-trash");
                    makeSharedProject(project);
                    const ToolRun acl = runTool({"setfacl", "-d", "-m", "u:65534:rwx", trash});
                    failures.check(acl.exitCode == 0, "setfacl: " + exitAndError(acl));
                    const auto before = treeOf(project);

                    const ToolRun result = trashAs(kNobody, project, trash, helper);
                    failures.check(result.exitCode == 0, "the move: " + exitAndError(result));
                    const std::string copy = trash + "/project";
                    const std::string changed = differences(before, treeOf(copy));
                    failures.check(changed.empty(), "the copy differs from the source:" + changed);
                    char value[256];
                    for (const char* name : {"", "/secret", "/bobs", "/bobs/notes"}) {
                        const std::string item = copy + name;
                        for (const char* attribute : {"system.posix_acl_access", "system.posix_acl_default"}) {
                            failures.check(
                                getxattr(item.c_str(), attribute, value, sizeof value) < 0 && errno == ENODATA,
                                "the copy " + item + " carries " + attribute);
                        }
                    }
                    const std::string readable = whatTheUserCanRead({copy + "/secret"}, {copy + "/bobs"});
                    failures.check(readable.empty(), "user 65534 could open bob's copies:" + readable);
                });
}

// A folder of bob's mounted inside the user's folder is not hers to move:
// the copy stops at the mount, before bob's files are copied or removed.
TEST_F(HelperCopyBoundaryTest, AMountInsideTheItemFailsTheMoveAndLeavesEveryFileWhereItWas) {
    inNamespace({{path("allowed/src"), tmpfsOptions("16m")}, {path("allowed/bobs-disk"), tmpfsOptions("16m")}},
                [&](Failures& failures, const HelperProcess& helper) {
                    const std::string mine = path("allowed/src/mine"), bobs = path("allowed/bobs-disk/home");
                    makeOwnedFolder(mine + "/mounted", kNobody);
                    writeOwnedFile(mine + "/own", "mine", kNobody, 0644);
                    makeOwnedFolder(bobs, kBob);
                    makeOwnedFolder(bobs + "/sub", kBob);
                    writeOwnedFile(bobs + "/first", "bob's first", kBob, 0644);
                    writeOwnedFile(bobs + "/sub/second", "bob's second", kBob, 0644);
                    bindMount(bobs, mine + "/mounted");
                    const auto mineBefore = treeOf(mine), bobsBefore = treeOf(bobs);

                    const ToolRun result = trashAs(kNobody, mine, path("allowed/trash"), helper);
                    failures.check(
                        result.exitCode == kMoveFailedStatus && contains(result.err, "Device or resource busy"),
                        "the move: " + exitAndError(result));
                    failures.check(namesIn(path("allowed/trash")).empty(),
                                   "something was left in the Trash folder (" + exitAndError(result) + ")");
                    const std::string bobsChanges = differences(bobsBefore, treeOf(bobs));
                    failures.check(bobsChanges.empty(), "bob's files changed:" + bobsChanges);
                    const std::string mineChanges = differences(mineBefore, treeOf(mine));
                    failures.check(mineChanges.empty(), "the user's folder changed:" + mineChanges);
                });
}

// Root's reserved blocks are root's: nothing done for the user, neither a
// copy's folders and links nor the Trash's info files, may take one, even
// though the helper itself could.
TEST_F(HelperCopyBoundaryTest, CopiesAndInfoFilesNeverTakeRootsReservedBlocks) {
    constexpr int kItems = 50;
    inNamespace({{path("allowed/src"), tmpfsOptions("16m")}}, [&](Failures& failures, const HelperProcess& helper) {
        const std::string ext4 = path("allowed/ext4");
        const bool full = mountFullExt4(
            ext4,
            [&] {
                for (const char* folder : {"/trash", "/Trash", "/Trash/files", "/Trash/info", "/items"}) {
                    makeOwnedFolder(ext4 + folder, kNobody, 0700);
                }
                for (int item = 0; item < kItems; ++item) {
                    writeOwnedFile(ext4 + "/items/item-" + std::to_string(item), "", kNobody, 0644);
                }
                // The moves into Trash/files are renames; its entries get
                // their blocks now, so that only info files take new ones.
                for (int entry = 0; entry < 100; ++entry) {
                    writeFile(ext4 + "/Trash/files/" + std::string(60, 'n') + std::to_string(entry), "");
                }
                for (int entry = 0; entry < 100; ++entry) {
                    std::filesystem::remove(ext4 + "/Trash/files/" + std::string(60, 'n') + std::to_string(entry));
                }
            },
            failures);
        if (!full) return;
        const auto checkRoom = [&](const std::string& what, const Room& before) {
            const Room after = roomOf(ext4);
            failures.check(after.freeBlocks >= before.freeBlocks && after.freeInodes >= before.freeInodes,
                           what + " took root's room: " + describe(before) + " before, " + describe(after) + " after");
        };

        // Copies from another file system: each item needs blocks only root has.
        const struct {
            const char* name;
            std::function<void(const std::string&)> fill;
        } copies[] = {
            {"200 empty folders",
             [](const std::string& folder) {
                 for (int i = 0; i < 200; ++i) makeOwnedFolder(folder + "/" + std::to_string(i), kNobody);
             }},
            {"200 links with long targets",
             [](const std::string& folder) {
                 for (int i = 0; i < 200; ++i) {
                     const std::string link = folder + "/" + std::to_string(i);
                     std::filesystem::create_symlink(std::string(200, 't') + std::to_string(i), link);
                     if (lchown(link.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("lchown " + link);
                 }
             }},
        };
        int number = 0;
        for (const auto& copy : copies) {
            const std::string source = path("allowed/src/item" + std::to_string(++number));
            makeOwnedFolder(source, kNobody);
            copy.fill(source);
            const auto tree = treeOf(source);
            const Room before = roomOf(ext4);
            const ToolRun result = trashAs(kNobody, source, ext4 + "/trash", helper);
            checkRoom(copy.name, before);
            if (result.exitCode == 0) {
                const std::string changed =
                    differences(tree, treeOf(ext4 + "/trash/" + "item" + std::to_string(number)));
                failures.check(changed.empty(), std::string(copy.name) + ": the copy differs:" + changed);
            } else {
                failures.check(namesIn(ext4 + "/trash").empty(), std::string(copy.name) + ": " + exitAndError(result) +
                                                                     "; something was left in the Trash folder");
                const std::string changed = differences(tree, treeOf(source));
                failures.check(changed.empty(), std::string(copy.name) + ": the source changed:" + changed);
            }
        }

        // Renames within the file system into a freedesktop.org Trash: the
        // info files are all that is written. Each move may go without one,
        // or fail; whatever happens, nothing is lost.
        const Room before = roomOf(ext4);
        std::map<int, int> exits;
        for (int item = 0; item < kItems; ++item) {
            const std::string name = "item-" + std::to_string(item);
            ++exits[trashAs(kNobody, ext4 + "/items/" + name, ext4 + "/Trash/files", helper).exitCode];
            failures.check(std::filesystem::exists(ext4 + "/items/" + name) !=
                               std::filesystem::exists(ext4 + "/Trash/files/" + name),
                           name + " is in neither place or in both");
        }
        std::string outcomes;
        for (const auto& [code, count] : exits)
            outcomes += " " + std::to_string(count) + " exited " + std::to_string(code);
        checkRoom(std::to_string(kItems) + " moves into a Trash (" + outcomes + ")", before);
    });
}

// A file system the user runs herself sees whatever is written into it and
// answers whatever it likes: a copy of root's neither goes there nor comes
// from there for her.
TEST_F(HelperCopyBoundaryTest, CopiesNeitherGoToNorComeFromAFileSystemTheUserRuns) {
    inNamespace({{path("allowed/src"), tmpfsOptions("16m")}, {path("allowed/fuse-device"), "size=64k,mode=0755"}},
                [&](Failures& failures, const HelperProcess& helper) {
                    const std::string fuse = path("allowed/fuse");
                    const auto trap = mountTrap(fuse, path("allowed/fuse-device"), failures);
                    makeSharedProject(path("allowed/src/project"));
                    makeOwnedFolder(fuse + "/sink/Trash", kNobody);
                    writeOwnedFile(fuse + "/sink/mine", "my own", kNobody, 0644);
                    const struct {
                        const char* what;
                        std::string item, trash;
                    } moves[] = {
                        {"bob's files into her file system", path("allowed/src/project"), fuse + "/sink/Trash"},
                        {"an item out of her file system", fuse + "/sink/mine", path("allowed/trash")},
                    };
                    for (const auto& move : moves) {
                        const auto before = treeOf(move.item);
                        const std::vector<std::string> trashBefore = namesIn(move.trash);
                        const ToolRun result = trashAs(kNobody, move.item, move.trash, helper);
                        failures.check(
                            result.exitCode == kMoveFailedStatus && contains(result.err, "a file system you control"),
                            std::string(move.what) + ": " + exitAndError(result));
                        const std::string changed = differences(before, treeOf(move.item));
                        failures.check(changed.empty(), std::string(move.what) + ": the source changed:" + changed);
                        failures.check(namesIn(move.trash) == trashBefore,
                                       std::string(move.what) + ": the Trash folder changed");
                    }
                    failures.check(!contains(readFile(trapLog()), kBobsSecret),
                                   "bob's secret was written to her file system");
                });
}

// Root may copy from a user's file system, but one whose read never returns
// must not hold the helper: the copy gives up once nothing has moved for the
// time it is given, and leaves nothing.
TEST_F(HelperCopyBoundaryTest, AReadThatNeverReturnsTimesOut) {
    inNamespaceWithoutHelper(
        {{path("allowed/fuse-device"), "size=64k,mode=0755"}, {path("allowed/stall-trash"), tmpfsOptions("16m")}},
        [&](Failures& failures) {
            const auto helper = startHelperHere({"--copy-stall-seconds", "2"});
            // Killed before the helper is stopped: its stuck read ends with it.
            const auto trap = mountTrap(path("allowed/fuse"), path("allowed/fuse-device"), failures);
            const std::string trash = path("allowed/stall-trash");
            const WatchedRun moved =
                runWatched(trashCommand(0, path("allowed/fuse/hang"), trash, *helper), std::chrono::seconds(60));
            failures.check(moved.run.exitCode == kMoveFailedStatus && contains(moved.run.err, "timed out"),
                           "the move of a file that never answers: " + exitAndError(moved.run));
            failures.check(helper->isRunning(), "the helper ended");
            const WatchedRun ping = runWatched(pingCommand(0, *helper), std::chrono::seconds(20));
            failures.check(ping.run.out == "pong\n", "no answer to a ping afterwards: " + exitAndError(ping.run));
            failures.check(namesIn(trash).empty(), "something was left in the Trash folder");
        });
}

// Items that lie about their size, their listing or their holes: root's
// copies of them fail or come out right, and the helper goes on serving.
TEST_F(HelperCopyBoundaryTest, ItemsThatLieAboutThemselvesNeitherCrashNorStopTheHelper) {
    // Far more than any copy needs; a helper past it is stopped, so that a
    // listing that never ends can't take the machine's memory.
    constexpr long kRunawayKiB = 512 << 10;
    inNamespaceWithoutHelper(
        {{path("allowed/fuse-device"), "size=64k,mode=0755"},
         // Its inodes end the copy of a folder that never ends, for a helper that copies as it lists.
         {path("allowed/lie-trash"), tmpfsOptions("16m") + ",nr_inodes=2000"}},
        [&](Failures& failures) {
            auto helper = startHelperHere();
            // Killed before the helper is stopped: a stuck request ends with it.
            const auto trap = mountTrap(path("allowed/fuse"), path("allowed/fuse-device"), failures);
            const std::string trash = path("allowed/lie-trash");
            const std::string stuckHoles = readFile(path("allowed/fuse/stuck-holes"));
            failures.check(stuckHoles.size() == 5000, "can't read stuck-holes");
            const struct {
                const char* name;
                bool copies;
            } items[] = {{"huge-link", true}, {"endless", false}, {"stuck-holes", true}};
            for (const auto& item : items) {
                const std::string name = item.name;
                if (!helper->isRunning()) helper = startHelperHere();
                const std::vector<std::string> trashBefore = namesIn(trash);
                bool runaway = false;
                const WatchedRun moved = runWatched(trashCommand(0, path("allowed/fuse/") + name, trash, *helper),
                                                    std::chrono::seconds(60), [&] {
                                                        if (!runaway && residentKiB(helper->pid()) > kRunawayKiB) {
                                                            runaway = true;
                                                            kill(helper->pid(), SIGKILL);
                                                        }
                                                    });
                failures.check(!runaway, name + ": the helper's memory went past 512 MiB; it was killed");
                failures.check(moved.run.exitCode == (item.copies ? 0 : kMoveFailedStatus),
                               name + ": " + exitAndError(moved.run));
                failures.check(helper->isRunning(), name + ": the helper ended");
                const WatchedRun ping = runWatched(pingCommand(0, *helper), std::chrono::seconds(20));
                failures.check(ping.run.out == "pong\n", name + ": no answer to a ping: " + exitAndError(ping.run));
                if (item.copies && name == "huge-link") {
                    // Its target is read into a fixed buffer, whatever size it claims.
                    std::error_code error;
                    failures.check(std::filesystem::read_symlink(trash + "/" + name, error) == "anywhere",
                                   name + ": the copy is not a link to where it points");
                } else if (item.copies) {
                    failures.check(readFile(trash + "/" + name) == stuckHoles, name + ": the copy differs");
                } else {
                    const std::string added = newNames(trashBefore, namesIn(trash));
                    failures.check(added.empty(), name + ": left in the Trash folder:" + added);
                }
            }
        });
}

// A helper killed in the middle of a copy leaves its staging folder behind;
// the next copy into that Trash folder clears it away.
TEST_F(HelperCopyBoundaryTest, AStagingFolderLeftByAKilledHelperGoesWithTheNextCopy) {
    constexpr int kFiles = 20000;
    inNamespaceWithoutHelper(
        {{path("allowed/src"), tmpfsOptions("256m")}, {path("allowed/kill-trash"), tmpfsOptions("256m")}},
        [&](Failures& failures) {
            const std::string big = path("allowed/src/big"), trash = path("allowed/kill-trash");
            makeOwnedFolder(big, kNobody);
            for (int file = 0; file < kFiles; ++file) {
                writeOwnedFile(big + "/" + std::to_string(file), "x", kNobody, 0644);
            }
            writeOwnedFile(path("allowed/src/later"), "later", kNobody, 0644);
            const int events = inotify_init1(IN_CLOEXEC);
            failures.check(events >= 0 && inotify_add_watch(events, trash.c_str(), IN_CREATE) >= 0,
                           "can't watch the Trash folder");

            auto helper = startHelperHere();
            {
                ToolProcess client(ToolLaunch{.args = trashCommand(kNobody, big, trash, *helper)});
                bool seen = false;
                alignas(inotify_event) char buffer[4096];
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!seen && std::chrono::steady_clock::now() < deadline) {
                    pollfd ready{events, POLLIN, 0};
                    if (poll(&ready, 1, 1000) != 1) continue;
                    const ssize_t got = read(events, buffer, sizeof buffer);
                    for (ssize_t at = 0; at < got && !seen;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                        at += ssize_t(sizeof(inotify_event) + event->len);
                        seen = event->len > 0 && std::string_view(event->name).starts_with(".brisel-copy-");
                    }
                }
                failures.check(seen, "no staging folder was made in the Trash folder");
                // The copy's own process dies with the helper, a moment later; until
                // then its staging folder is rightly in use.
                const std::vector<pid_t> copiers = descendantsOf(helper->pid());
                kill(helper->pid(), SIGKILL);
                while (helper->isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                for (const pid_t copier : copiers) {
                    for (int wait = 0; wait < 1000 && isAlive(copier); ++wait) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    failures.check(!isAlive(copier), "the copy's process outlived the helper");
                }
                client.finish();
            }
            failures.check(!stagingFoldersIn(trash).empty(), "the copy ended before the helper was killed");
            failures.check(namesIn(big).size() == size_t(kFiles), "the source lost files");

            helper = startHelperHere();
            const ToolRun later = trashAs(kNobody, path("allowed/src/later"), trash, *helper);
            failures.check(later.exitCode == 0, "the next move: " + exitAndError(later));
            failures.check(readFile(trash + "/later") == "later", "the next move's item did not arrive");
            const std::vector<std::string> left = stagingFoldersIn(trash);
            failures.check(left.empty(), "a staging folder is still there: " + (left.empty() ? "" : left.front()));
            if (events >= 0) close(events);
        });
}

// A folder of a million names (links to one empty file, so they take no room)
// is copied without the helper holding its listing: its memory, and that of
// any process it starts, stays small while the copy runs out of inodes.
TEST_F(HelperCopyBoundaryTest, AFolderOfAMillionNamesKeepsTheHelpersMemorySmall) {
    constexpr int kLinks = 1'000'000;
    constexpr long kMemoryLimitKiB = 16 << 10;
#ifdef __SANITIZE_ADDRESS__
    constexpr bool kUnderAddressSanitizer = true;
#else
    constexpr bool kUnderAddressSanitizer = false;
#endif
    inNamespace({{path("allowed/links"), tmpfsOptions("16m") + ",nr_inodes=1100000"},
                 {path("allowed/narrow-trash"), tmpfsOptions("64m") + ",nr_inodes=2000"}},
                [&](Failures& failures, const HelperProcess& helper) {
                    const std::string many = path("allowed/links/many"), trash = path("allowed/narrow-trash");
                    makeOwnedFolder(many, kNobody);
                    writeOwnedFile(many + "/file", "", kNobody, 0644);
                    const int folder = open(many.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    for (int link = 0; link < kLinks && folder >= 0; ++link) {
                        char name[32];
                        std::snprintf(name, sizeof name, "link-to-the-file-%07d", link);
                        if (linkat(folder, "file", folder, name, 0) != 0) {
                            failures.check(false, std::string("can't make the links: ") + std::strerror(errno));
                            break;
                        }
                    }
                    if (folder >= 0) close(folder);

                    const long idle = residentKiB(helper.pid());
                    MemoryPeaks peaks;
                    const WatchedRun moved = runWatched(trashCommand(kNobody, many, trash, helper),
                                                        std::chrono::seconds(300), [&] { peaks.sample(helper.pid()); });
                    failures.check(
                        moved.run.exitCode == kMoveFailedStatus && contains(moved.run.err, "No space left on device"),
                        "the move: " + exitAndError(moved.run));
                    // AddressSanitizer keeps every freed block in a quarantine of
                    // hundreds of MiB: there the memory tells nothing of the code.
                    failures.check(kUnderAddressSanitizer || peaks.largest().second < kMemoryLimitKiB,
                                   "resident memory went past 16 MiB: " + peaks.text(helper.pid()) +
                                       " (the helper had " + std::to_string(idle) + " KiB before the request)");
                    failures.check(namesIn(trash).empty(), "something was left in the Trash folder");
                    struct stat status {};
                    failures.check(
                        stat((many + "/file").c_str(), &status) == 0 && status.st_nlink == nlink_t(kLinks) + 1,
                        "the source lost links: the file has " + std::to_string(status.st_nlink));
                });
}

}  // namespace
}  // namespace brisel::helper::testing
