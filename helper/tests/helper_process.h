#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace brisel::helper::testing {

// Copies a client program to `destination` as an administrator installs it:
// owned by root and `clientGroup`, mode 2755 (set-group-ID). With
// `setGroupID` false it stays a plain 0755 root:root copy.
void installClient(const std::string& source, const std::string& destination, gid_t clientGroup,
                   bool setGroupID = true);

struct ProgramResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to its end with `input` on its standard input and returns what
// it wrote. `scratchFolder` holds the captured output files.
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& scratchFolder,
                         const std::string& input = "");

// A child process whose standard input stays open until the test closes it.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& arguments, const std::string& scratchFolder);
    ~RunningProgram();
    // Writes one line to its standard input.
    void sendLine(const std::string& line) const;
    // What it has written to its standard output so far.
    std::string outputSoFar() const;
    // Closes its standard input and waits for it to end.
    ProgramResult finish();
    // Ends it with SIGTERM and waits for it.
    ProgramResult stop();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// The real helper, started the way the service manager starts it: its
// listening socket (mode 0660, root and `clientGroup`) handed over as
// descriptor 3 with LISTEN_PID and LISTEN_FDS. Stopped with SIGTERM.
class HelperProcess {
public:
    HelperProcess(const std::string& folder, gid_t clientGroup, const std::map<std::string, std::string>& environment);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    const std::string& socketPath() const { return socketPath_; }
    pid_t pid() const { return pid_; }
    // Whether the helper is still running (it never ends by itself).
    bool isRunning();

private:
    std::string socketPath_;
    pid_t pid_ = -1;
};

}  // namespace brisel::helper::testing
