/*
 * Starts a program with stdout on a pipe and stderr on a pipe or pseudo-terminal, then gathers
 * both streams and the exit code. The constructor forks and keeps the reading ends;
 * waitForStderr() may read early into err_, and finish() goes on appending there, so nothing seen
 * early is lost. finish() comes last, since it moves err_ out and sets pid_ to -1.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uid_t kNobody = 65534;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Opens a pseudo-terminal; answers the controller side and sets follower to its path.
int openTerminal(std::string& follower) {
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
        fail("pseudo-terminal");
    }
    // ptsname answers a buffer that a later call may overwrite, so the path is copied.
    follower = ::ptsname(controller);
    return controller;
}

// Reads what is there; answers false at the end of the stream (a terminal says EIO then).
bool readInto(int fd, std::string& text) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
}

[[noreturn]] void execChild(const ToolLaunch& launch, int outFd, int errFd) {
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // Groups and gid go first: once setuid has given up root, the kernel refuses the other two.
    if (launch.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        std::perror("drop to 65534");
        ::_exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    ::_exit(127);
}

}  // namespace

ToolProcess::ToolProcess(const ToolLaunch& launch) {
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) fail("pipe");
    int errChild = -1;
    if (launch.stderrOnTerminal) {
        std::string follower;
        errFd_ = openTerminal(follower);
        errChild = ::open(follower.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (errChild < 0) fail("open terminal");
    } else {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe");
        errFd_ = errPipe[0];
        errChild = errPipe[1];
    }
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) execChild(launch, outPipe[1], errChild);
    ::close(outPipe[1]);
    ::close(errChild);
    // The parent's copies of the writing ends are closed by now; held open, they would keep the
    // streams from ending when the child exits.
    outFd_ = outPipe[0];
}

ToolProcess::~ToolProcess() {
    // kill(-1) would reach every process the user may signal, so the -1 that finish() leaves must
    // not get through.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool ToolProcess::waitForStderr() {
    pollfd watched{errFd_, POLLIN, 0};
    if (::poll(&watched, 1, 20'000) != 1) return false;
    return readInto(errFd_, err_) && !err_.empty();
}

// To be called before finish(), while pid_ still names the child.
void ToolProcess::signal(int number) const { ::kill(pid_, number); }

ToolRun ToolProcess::finish() {
    ToolRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        // Both streams are watched at once, so a child blocked on one full pipe can't stall the
        // other; poll skips an entry whose fd is -1.
        pollfd watched[2] = {{outOpen ? outFd_ : -1, POLLIN, 0}, {errOpen ? errFd_ : -1, POLLIN, 0}};
        if (::poll(watched, 2, 1000) < 0 && errno != EINTR) break;
        // Any event counts, since a hangup may come without POLLIN and the read then finds the
        // end.
        if (outOpen && watched[0].revents != 0) outOpen = readInto(outFd_, run.out);
        if (errOpen && watched[1].revents != 0) errOpen = readInto(errFd_, err_);
    }
    if (outOpen || errOpen) ::kill(pid_, SIGKILL);  // stuck: fail rather than hang
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.err = std::move(err_);
    return run;
}

ToolRun runTool(const ToolLaunch& launch) { return ToolProcess(launch).finish(); }

ToolRun runTool(const std::vector<std::string>& args) { return runTool(ToolLaunch{args}); }
