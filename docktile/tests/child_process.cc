/*
 * Runs a program with chosen output descriptors and collects its exit code within a time limit.
 * The constructor spawns it, waitForExit polls for its end, and the destructor kills and reaps a
 * child that is still recorded. A positive pid_ is what marks such a child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int stdoutFd, int stderrFd) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        // posix_spawnp wants non-const pointers but leaves the strings alone; they point into
        // argv, which outlives the call.
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // With a negative descriptor the child keeps the parent's own stream.
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    }
    if (stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // The id may be reused once the child is reaped, so the destructor must not signal it.
            pid_ = -1;
            // A child ended by a signal gives 128 plus its number, so SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int runToExit(const std::vector<std::string>& argv, std::chrono::milliseconds limit, int stdoutFd, int stderrFd) {
    ChildProcess child(argv, stdoutFd, stderrFd);
    // -1 covers both a failed start and a timeout; on return the destructor kills a child that is
    // still running.
    return child.waitForExit(limit).value_or(-1);
}
