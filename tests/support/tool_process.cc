/*
 * Starts a program with its streams on pipes, a pseudo-terminal or the caller's descriptors, and
 * gathers its output and exit status. The constructor waits until exec has succeeded or failed, so
 * started() is settled when it returns. Early reads collect into out_ and err_, which finish()
 * takes over, completes and returns along with the exit code. Whichever call reaps the child sets
 * pid_ to -1, and the destructor kills and reaps one that is left.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "process_rights.h"

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Opens a pseudo-terminal; answers the controller side and sets follower to its path.
int openTerminal(std::string& follower) {
    // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal.
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
        fail("pseudo-terminal");
    }
    // ptsname answers from storage that its next call may overwrite, so the path is copied.
    follower = ::ptsname(controller);
    return controller;
}

// Reads what is there; answers false at the end of the stream (a terminal says EIO then).
bool readInto(int fd, std::string& text) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    // An interrupted read counts as "still open" although it added nothing; the caller simply
    // polls again.
    return n > 0 || (n < 0 && errno == EINTR);
}

// Everything the child needs is made before fork: a test program may run threads, and after
// fork only async-signal-safe calls are sure to work. Why exec failed goes to `failureFd`,
// which exec closes.
[[noreturn]] void execChild(char* const argv[], bool asNobody, int inFd, int outFd, int errFd, int failureFd) {
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // The streams are already in place, so the message about a failed drop lands in the stderr the
    // test collects.
    if (asNobody) {
        try {
            dropToNobody();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            (void)!::write(failureFd, "x", 1);
            ::_exit(126);
        }
    }
    ::execvp(argv[0], argv);
    // execvp returns only when it failed.
    std::perror(argv[0]);
    (void)!::write(failureFd, "x", 1);
    ::_exit(127);
}

}  // namespace

ToolProcess::ToolProcess(const ToolLaunch& launch) {
    std::vector<char*> argv;
    for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // With a descriptor from the caller, outFd_ stays -1, which tells the reading methods that
    // there is nothing to collect. The same holds for stderr.
    int outChild = launch.stdoutFd;
    if (outChild < 0) {
        int outPipe[2];
        // Close-on-exec keeps the pipe's own descriptors out of the program. The copies that dup2
        // makes as 0, 1 and 2 don't carry the flag and survive exec.
        if (::pipe2(outPipe, O_CLOEXEC) != 0) fail("pipe");
        outFd_ = outPipe[0];
        outChild = outPipe[1];
    }
    int errChild = launch.stderrFd;
    // A descriptor given for stderr takes precedence over the terminal.
    if (errChild < 0 && launch.stderrOnTerminal) {
        std::string follower;
        errFd_ = openTerminal(follower);
        errChild = ::open(follower.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (errChild < 0) fail("open terminal");
    } else if (errChild < 0) {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe");
        errFd_ = errPipe[0];
        errChild = errPipe[1];
    }
    int inChild = -1;
    if (launch.inputPipe) {
        int inPipe[2];
        if (::pipe2(inPipe, O_CLOEXEC) != 0) fail("pipe");
        inChild = inPipe[0];
        inFd_ = inPipe[1];
    } else {
        inChild = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (inChild < 0) fail("open /dev/null");
    }
    int failurePipe[2];
    if (::pipe2(failurePipe, O_CLOEXEC) != 0) fail("pipe");
    // Empties the stdio buffers so that the child doesn't inherit unwritten text.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) execChild(argv.data(), launch.asNobody, inChild, outChild, errChild, failurePipe[1]);
    ::close(inChild);
    // The parent has to give up its copies of the writing ends, or its reads would never see the
    // end of the stream. Descriptors that belong to the caller stay open.
    if (outChild != launch.stdoutFd) ::close(outChild);
    if (errChild != launch.stderrFd) ::close(errChild);
    ::close(failurePipe[1]);
    // Nothing to read once exec has closed the pipe: the program runs.
    char failed = 0;
    // This blocks until exec closes the last writing end (0 bytes: started) or the child reports a
    // failure (1 byte: not started). A child that failed still has to be reaped, by finish(),
    // waitForExit() or the destructor.
    started_ = ::read(failurePipe[0], &failed, 1) == 0;
    ::close(failurePipe[0]);
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (inFd_ >= 0) ::close(inFd_);
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool ToolProcess::waitForStderr() {
    pollfd watched{errFd_, POLLIN, 0};
    // A closed stream also wakes poll; the read then finds the end and the answer is false. Text
    // that was read stays in err_ for finish().
    if (::poll(&watched, 1, 20'000) != 1) return false;
    return readInto(errFd_, err_) && !err_.empty();
}

void ToolProcess::signal(int number) const {
    // After reaping, pid_ is -1, and kill(-1) would signal every process the test is allowed to
    // reach.
    if (pid_ > 0) ::kill(pid_, number);
}

void ToolProcess::sendLine(const std::string& line) const {
    const std::string text = line + "\n";
    (void)!::write(inFd_, text.data(), text.size());
}

std::string ToolProcess::outputSoFar() {
    // A zero timeout takes only what is there now. Asking for POLLIN makes a mere hang-up end the
    // loop.
    for (pollfd watched{outFd_, POLLIN, 0}; outFd_ >= 0 && ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);) {
        if (!readInto(outFd_, out_)) break;
    }
    return out_;
}

ToolRun ToolProcess::stop() {
    signal(SIGTERM);
    return finish();
}

ToolRun ToolProcess::finish() {
    // A program that reads to the end of its input would otherwise never finish, and the loop
    // below would wait for it until the deadline.
    if (inFd_ >= 0) {
        ::close(inFd_);
        inFd_ = -1;
    }
    ToolRun run;
    // Begins with what outputSoFar() has already taken from the pipe.
    run.out = std::move(out_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool outOpen = outFd_ >= 0;
    bool errOpen = errFd_ >= 0;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        // Both streams are watched together: a child blocked on one full pipe would never close
        // the other. poll ignores negative descriptors, so a stream that has ended no longer wakes
        // it.
        pollfd watched[2] = {{outOpen ? outFd_ : -1, POLLIN, 0}, {errOpen ? errFd_ : -1, POLLIN, 0}};
        if (::poll(watched, 2, 1000) < 0 && errno != EINTR) break;
        // Any event counts, not just POLLIN, because a closed stream may report only a hang-up and
        // has to be read to notice its end.
        if (outOpen && watched[0].revents != 0) outOpen = readInto(outFd_, run.out);
        if (errOpen && watched[1].revents != 0) errOpen = readInto(errFd_, err_);
    }
    if (pid_ > 0) {
        if (outOpen || errOpen) ::kill(pid_, SIGKILL);  // stuck: fail rather than hang
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // After death by a signal exitCode keeps its -1, unlike in waitForExit().
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    run.err = std::move(err_);
    return run;
}

std::optional<int> ToolProcess::waitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // A child killed by SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // The clock is read after the check, so a zero limit still notices a child that has
        // already ended. At the limit pid_ is kept, and the child can still be signalled or waited
        // for.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ToolRun runTool(const ToolLaunch& launch) { return ToolProcess(launch).finish(); }

ToolRun runTool(const std::vector<std::string>& args) { return runTool(ToolLaunch{args}); }

ToolRun runTool(const std::vector<std::string>& args, const std::string& inputLine) {
    ToolProcess program(ToolLaunch{.args = args, .inputPipe = true});
    // The line has to be sent before finish(), which closes the input.
    program.sendLine(inputLine);
    return program.finish();
}

int runToExit(const std::vector<std::string>& args, std::chrono::milliseconds limit, int stdoutFd, int stderrFd) {
    ToolLaunch launch{args};
    // Real descriptors on both streams mean that no pipe is made and none can fill up, so waiting
    // for the exit is enough.
    launch.stdoutFd = stdoutFd >= 0 ? stdoutFd : STDOUT_FILENO;
    launch.stderrFd = stderrFd >= 0 ? stderrFd : STDERR_FILENO;
    ToolProcess child(launch);
    // At the limit the answer is -1, and the destructor of `child` then kills the program.
    return child.waitForExit(limit).value_or(-1);
}
