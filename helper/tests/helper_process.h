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

// The real helper, started the way the service manager starts it: its
// listening socket (mode 0660, root and `clientGroup`) handed over as
// descriptor 3 with LISTEN_PID and LISTEN_FDS, and `arguments` after its
// own. Stopped with SIGTERM.
class HelperProcess {
public:
    HelperProcess(const std::string& folder, gid_t clientGroup, const std::map<std::string, std::string>& environment,
                  const std::vector<std::string>& arguments = {});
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
