/*
 * Gives tests private mount namespaces in two ways. inPrivateMountNamespace() runs a body to its
 * end through runInChild(), while ParkedMountNamespace forks a child that sets itself up, reports
 * over a pipe and then sleeps until killed. Both turn a std::exception into failure text with
 * failureOf(), so one string tells how things went.
 */
#include "mount_namespace.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "child_process.h"
#include "process_rights.h"

namespace {

// What `run` says went wrong; an exception must not leave the forked child,
// which would then go on running the test program's other tests.
std::string failureOf(const std::function<std::string()>& run) {
    try {
        return run();
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
}

std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    return text;
}

}  // namespace

std::string inPrivateMountNamespace(const std::string& mountPoint, int sizeKiB,
                                    const std::function<std::string()>& body) {
    return inPrivateMountNamespace({{mountPoint, "size=" + std::to_string(sizeKiB) + "k"}}, body);
}

std::string inPrivateMountNamespace(const std::vector<TmpfsMount>& mounts, const std::function<std::string()>& body) {
    ChildSetup setup;
    setup.privateMounts = true;
    setup.beforeDrop = [&] {
        for (const TmpfsMount& tmpfs : mounts) mountTmpfs(tmpfs.mountPoint, tmpfs.options);
    };
    // failureOf turns a throw in body into a returned text, so ok stays true; ok is false when a
    // mount fails or the child dies.
    const ChildOutcome outcome = runInChild(setup, [&] { return failureOf(body); });
    if (outcome.ok) return outcome.result;
    return outcome.stderrText + " (the child did not end normally)";
}

ParkedMountNamespace::ParkedMountNamespace(const std::function<std::string()>& setUp) {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
    // Taken before the fork for the check in the child: if the parent has died before prctl takes
    // effect, no death signal would come, but getppid() then differs.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(channel[0]);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        std::string failure = failureOf([&] {
            enterPrivateMountNamespace();
            return setUp();
        });
        // One byte says it is ready; anything longer is the failure.
        if (failure.empty()) failure = "+";
        (void)!write(channel[1], failure.data(), failure.size());
        close(channel[1]);
        for (;;) pause();
    }
    // While the parent held its own writing end, readAll below would not reach the end.
    close(channel[1]);
    const std::string answer = readAll(channel[0]);
    close(channel[0]);
    if (answer != "+") {
        // A throwing constructor runs no destructor, so the child is killed and reaped here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("the parked mount namespace: " + (answer.empty() ? "it ended" : answer));
    }
}

ParkedMountNamespace::~ParkedMountNamespace() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}
