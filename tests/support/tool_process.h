#pragma once

// Runs a program (the built tarvo, ncdu, dbus-daemon, a client, ...) as a child process and
// collects what it wrote. Its standard input is /dev/null, or a pipe the test writes to.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ToolLaunch {
    std::vector<std::string> args;  // args[0] is the program; found on PATH when it has no '/'
    bool asNobody = false;          // drop to uid/gid 65534 first (tests run as root)
    bool stderrOnTerminal = false;  // stderr goes to a pseudo-terminal instead of a pipe
    bool inputPipe = false;         // stdin is a pipe for sendLine(), closed by finish()
    int stdoutFd = -1;              // the test's own descriptor to write to instead of a pipe
    int stderrFd = -1;              // the same for stderr
};

struct ToolRun {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;  // from a terminal, lines end in "\r\n"
};

class ToolProcess {
public:
    explicit ToolProcess(const ToolLaunch& launch);
    ~ToolProcess();  // kills and reaps a child that has not been waited for
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // False when the program could not be started (not found, or the drop to 65534 failed).
    bool started() const { return started_; }
    pid_t pid() const { return pid_; }

    // Waits (at most 20 s) until stderr has shown something; answers false when it did not.
    bool waitForStderr();
    void signal(int number) const;
    // Writes one line to its standard input (with inputPipe).
    void sendLine(const std::string& line) const;
    // What it has written to its standard output so far, without waiting.
    std::string outputSoFar();
    // Closes its standard input, reads both streams to their end (bounded by 60 s, then kills)
    // and reaps the child.
    ToolRun finish();
    // Ends it with SIGTERM, then finish().
    ToolRun stop();
    // For a child whose streams go to the test's descriptors: its exit status (128 + the signal's
    // number when a signal ended it), or nullopt when it is still running after limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    bool started_ = false;
    int outFd_ = -1;
    int errFd_ = -1;
    int inFd_ = -1;
    std::string out_;
    std::string err_;
};

ToolRun runTool(const ToolLaunch& launch);
ToolRun runTool(const std::vector<std::string>& args);
// The same with `inputLine` and a line end on its standard input.
ToolRun runTool(const std::vector<std::string>& args, const std::string& inputLine);

// Runs a program to its end with its output on the descriptors given (-1: the test's own) and
// answers its exit status; -1 when it could not be started or did not end within limit.
int runToExit(const std::vector<std::string>& args, std::chrono::milliseconds limit, int stdoutFd = -1,
              int stderrFd = -1);
