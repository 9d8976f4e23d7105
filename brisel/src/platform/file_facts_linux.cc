/*
 * Answers questions about single items through Linux system calls, and hands the terminal over
 * when the user wants a shell or suspends the program. The functions share no state and can be
 * called in any order; each looks at the file system afresh, so an answer holds only for the
 * moment of the call. Failures come back as values: an empty optional, false, or in runShellIn a
 * text.
 */
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "file_facts.h"
#include "terminal_signals_lent.h"

// Handed to posix_spawn, so the shell inherits this process's environment.
extern char** environ;

// Removing an item changes its folder, so the folder's permissions are tested and not the item's
// own. `path` needs a folder part and no trailing slash: for "/a/b/" the parent would come out as
// "/a/b" itself.
RemovalRefusal removalRefusal(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return RemovalRefusal::folderNotWritable;
    struct stat folderStatus {};
    struct stat itemStatus {};
    // In a sticky folder only the item's owner, the folder's owner or root may remove an item. In
    // a root-owned folder of mode 1777, user 1000 is refused a file of user 1001. If either status
    // cannot be read, this test refuses nothing.
    if (::stat(folder.c_str(), &folderStatus) == 0 && (folderStatus.st_mode & S_ISVTX) != 0 &&
        ::lstat(path.c_str(), &itemStatus) == 0 && itemStatus.st_uid != ::geteuid() &&
        folderStatus.st_uid != ::geteuid() && ::geteuid() != 0) {
        return RemovalRefusal::stickyFolder;
    }
    return RemovalRefusal::none;
}

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "folder";
    if (S_ISREG(mode)) return "file";
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISFIFO(mode)) return "named pipe";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISCHR(mode)) return "character device";
    return "block device";
}

// Gives the ten characters that `ls -l` shows: the type, then three each for owner, group and
// others. A folder of mode 0754 gives "drwxr-xr--".
std::string modeText(mode_t mode) {
    std::string text = S_ISDIR(mode)    ? "d"
                       : S_ISLNK(mode)  ? "l"
                       : S_ISREG(mode)  ? "-"
                       : S_ISFIFO(mode) ? "p"
                       : S_ISSOCK(mode) ? "s"
                       : S_ISCHR(mode)  ? "c"
                                        : "b";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
    // The special bits replace the execute letters at 3, 6 and 9, so the nine letters must be in
    // place first. Capitals mean that the execute bit is off: a file of mode 4755 gives
    // "-rwsr-xr-x", and 4644 gives "-rwSr--r--".
    if ((mode & S_ISUID) != 0) text[3] = (mode & S_IXUSR) != 0 ? 's' : 'S';
    if ((mode & S_ISGID) != 0) text[6] = (mode & S_IXGRP) != 0 ? 's' : 'S';
    if ((mode & S_ISVTX) != 0) text[9] = (mode & S_IXOTH) != 0 ? 't' : 'T';
    return text;
}

std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings lie in `buffer`, so the name is copied out on return. A missing entry
    // and a failed lookup both fall back to the number.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    // The entry's member list must fit in the buffer too; if it does not, the lookup fails and the
    // number is shown.
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

}  // namespace

std::optional<FileStatus> fileStatus(const std::string& path) {
    struct stat status {};
    // lstat describes a link itself, not what it leads to.
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    FileStatus facts;
    facts.kind = kindOf(status.st_mode);
    facts.owner = userName(status.st_uid);
    facts.group = groupName(status.st_gid);
    facts.mode = modeText(status.st_mode);
    facts.linkCount = status.st_nlink;
    if (S_ISLNK(status.st_mode)) {
        // Some links, such as those in /proc, report size 0, hence the minimum of 255. readlink
        // adds no terminating NUL, so the string is built from the returned length.
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(status.st_size, 255)) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n >= 0) facts.linkTarget = std::string(target.data(), static_cast<std::size_t>(n));
    }
    return facts;
}

// An empty result means that the shell was started and waited for, whatever its exit status; a
// text says why it could not start.
std::optional<std::string> runShellIn(const std::string& folder) {
    const char* shell = std::getenv("SHELL");
    std::string program = shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder is changed in the child only; this process keeps its own working directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The shell gets the default handling of the signals the terminal sends.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the set above would be disregarded, and signals ignored here would stay
    // ignored in the shell.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{program.data(), nullptr};
    // Lives until the function returns, so it covers both the start and the wait.
    const TerminalSignalsLent lent;
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    std::optional<std::string> error;
    // posix_spawn returns the error number itself instead of setting errno.
    if (spawned != 0) {
        error = "cannot start " + program + ": " + std::strerror(spawned);
    } else {
        int status = 0;
        // A signal can interrupt the wait; without the retry this would return while the shell
        // still uses the terminal.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return error;
}

// Links are followed, and a path that cannot be examined counts as a different file system.
bool onSameFileSystem(const std::string& a, const std::string& b) {
    struct stat statusA {};
    struct stat statusB {};
    return ::stat(a.c_str(), &statusA) == 0 && ::stat(b.c_str(), &statusB) == 0 && statusA.st_dev == statusB.st_dev;
}

void suspendSelf() {
    // The default action stops the process; curses may hold a handler of its own.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction saved {};
    ::sigaction(SIGTSTP, &stop, &saved);
    ::kill(0, SIGTSTP);  // the whole process group, as the terminal would
    ::sigaction(SIGTSTP, &saved, nullptr);
}

// Picks the longest matching path by characters, not by levels; on a tie the first found stays.
// The result is empty when no folder at or below `root` is open.
std::optional<std::string> folderBeingRead(const std::string& root) {
    // The scan's threads hold the folders they list open: their descriptors name them.
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr) return std::nullopt;
    std::optional<std::string> deepest;
    // The slash keeps "/database" from counting as below "/data"; a root of "/" already has it.
    const std::string below = root.ends_with('/') ? root : root + "/";
    char target[4096];
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.') continue;
        const ssize_t n = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target);
        // A descriptor may be closed between the listing and this call, and a path that fills the
        // buffer may be cut short: both are passed over.
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
        const std::string path(target, static_cast<std::size_t>(n));
        if (path != root && !path.starts_with(below)) continue;
        struct stat status {};
        // Leaves out open regular files, and folders deleted since they were opened, whose link
        // text no longer names an existing path.
        if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (!deepest || path.size() > deepest->size()) deepest = path;
    }
    ::closedir(descriptors);
    return deepest;
}
