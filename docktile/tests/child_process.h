#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A program that a test starts. Its standard input is /dev/null; its standard output and error go
// to the descriptors given, or stay the test's own. Killed and reaped if still running when the
// object goes away, so no test leaves a process behind.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, int stdoutFd = -1, int stderrFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the program could not be started.
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The exit status (128 + the signal's number when a signal ended it), or nullopt when it is
    // still running after limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
};

// Runs a program to its end and returns its exit status; -1 when it could not be started or did
// not end within limit.
int runToExit(const std::vector<std::string>& argv, std::chrono::milliseconds limit, int stdoutFd = -1,
              int stderrFd = -1);
