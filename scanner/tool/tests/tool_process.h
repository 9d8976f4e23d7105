#pragma once

// Runs a program (the built tarvo, or ncdu) as a child process and collects what it wrote.

#include <sys/types.h>

#include <string>
#include <vector>

struct ToolLaunch {
    std::vector<std::string> args;  // args[0] is the program; found on PATH when it has no '/'
    bool asNobody = false;          // drop to uid/gid 65534 first (tests run as root)
    bool stderrOnTerminal = false;  // stderr goes to a pseudo-terminal instead of a pipe
};

struct ToolRun {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;  // from a terminal, lines end in "\r\n"
};

class ToolProcess {
public:
    explicit ToolProcess(const ToolLaunch& launch);
    ~ToolProcess();  // kills and reaps a child that finish() has not waited for
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Waits (at most 20 s) until stderr has shown something; answers false when it did not.
    bool waitForStderr();
    void signal(int number) const;
    // Reads both streams to their end (bounded by 60 s, then kills) and reaps the child.
    ToolRun finish();

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string err_;
};

ToolRun runTool(const ToolLaunch& launch);
ToolRun runTool(const std::vector<std::string>& args);
