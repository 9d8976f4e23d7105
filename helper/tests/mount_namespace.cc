/*
 * Runs test code in forked children that have mount namespaces of their own. A child reports
 * through a pipe: it writes what went wrong, and the parent reads up to the end of the stream and
 * then deals with the process. inPrivateMountNamespace waits for its child to finish, while
 * ParkedMountNamespace keeps its child paused, and the namespace with it, until the object goes.
 */
#include "mount_namespace.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brisel::helper::testing {
namespace {

// A namespace of the calling process's own, whose mounts never reach the machine's.
std::string enterPrivateMountNamespace() {
    // A new namespace starts as a copy whose mounts may still be shared with the original. Marking
    // the whole tree private stops later mounts from spreading back.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("can't set up the mount namespace: ") + std::strerror(errno);
    }
    return "";
}

// What `run` says went wrong; an exception must not leave the forked child,
// which would then go on running the test program's other tests.
std::string failureOf(const std::function<std::string()>& run) {
    try {
        return run();
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
}

// Reads until the last write end is closed, so a caller must close its own first or this never
// returns.
std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    return text;
}

}  // namespace

std::string inPrivateMountNamespace(const std::string& mountPoint, int sizeKiB,
                                    const std::function<std::string()>& body) {
    // A size of 64, for example, becomes the tmpfs option "size=64k".
    return inPrivateMountNamespace({{mountPoint, "size=" + std::to_string(sizeKiB) + "k"}}, body);
}

std::string inPrivateMountNamespace(const std::vector<TmpfsMount>& mounts, const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(channel[0]);
        std::string failure = enterPrivateMountNamespace();
        // The first failure is kept: later mounts are skipped and the body does not run.
        for (const TmpfsMount& tmpfs : mounts) {
            if (failure.empty() && mount("tmpfs", tmpfs.mountPoint.c_str(), "tmpfs", 0, tmpfs.options.c_str()) != 0) {
                failure = "can't mount a tmpfs on " + tmpfs.mountPoint + ": " + std::strerror(errno);
            }
        }
        if (failure.empty()) failure = failureOf(body);
        if (!failure.empty()) (void)!write(channel[1], failure.data(), failure.size());
        // Leaves without exit handlers or flushing the output buffers copied from the parent,
        // which would otherwise print twice.
        _exit(0);
    }
    close(channel[1]);
    // Read before waiting: a text larger than the pipe's buffer would block the child while the
    // parent waited for it to end.
    std::string failure = readAll(channel[0]);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A body that crashes writes nothing, and the empty text would pass for success without this
    // addition.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += " (the child did not end normally)";
    return failure;
}

ParkedMountNamespace::ParkedMountNamespace(const std::function<std::string()>& setUp) {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
    // Taken before the fork so that the child can tell whether its parent died before the death
    // signal was set; that signal would then never come.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(channel[0]);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        std::string failure = enterPrivateMountNamespace();
        if (failure.empty()) failure = failureOf(setUp);
        // One byte says it is ready; anything longer is the failure.
        if (failure.empty()) failure = "+";
        (void)!write(channel[1], failure.data(), failure.size());
        // Ends the parent's read while the child lives on.
        close(channel[1]);
        for (;;) pause();
    }
    close(channel[1]);
    const std::string answer = readAll(channel[0]);
    close(channel[0]);
    // An empty answer means the child ended before writing. The child is killed and reaped here
    // because a constructor that throws gets no destructor call.
    if (answer != "+") {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("the parked mount namespace: " + (answer.empty() ? "it ended" : answer));
    }
}

ParkedMountNamespace::~ParkedMountNamespace() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // A signal can interrupt the wait, and giving up then would leave a zombie.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace brisel::helper::testing
