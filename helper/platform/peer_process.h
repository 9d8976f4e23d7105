#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/packet_socket.h"
#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// The process at the other end of an accepted connection, pinned: the kernel's
// credentials from the moment it connected, and a pidfd for that very process,
// so that a pid reused after it ended can never be mistaken for it.
class PeerProcess {
public:
    // None when the peer can't be pinned (it is gone already, or the kernel
    // offers no pidfd for it).
    static std::optional<PeerProcess> ofSocket(const PacketSocket& socket);

    const Credentials& credentials() const { return credentials_; }

    // The executable file that the process runs, opened through its /proc entry
    // (not looked up again by path), and the path the kernel gives for it.
    // Invalid when the process is gone or the file can't be opened.
    struct Executable {
        UniqueFd file;
        std::string path;
    };
    Executable openExecutable() const;

    // Whether the kernel runs the process in secure-execution mode (AT_SECURE):
    // set-group-ID took effect, so LD_PRELOAD and the like were ignored and no
    // unprivileged debugger can attach.
    bool runsInSecureExecutionMode() const;

    // When the process started, in clock ticks after boot (field 22 of
    // /proc/PID/stat), as polkit identifies a process; none when it can't be
    // read. Check isStillRunning() after it.
    std::optional<std::uint64_t> startTime() const;

    // Whether the process sees the file system as this one does: the same
    // mount namespace and the same root. Paths it sends mean something else
    // otherwise. Check isStillRunning() after it.
    bool sharesMountNamespaceAndRoot() const;

    // Whether the process has not ended. Read after everything else taken from
    // /proc: while it holds, the pid there still named this process.
    bool isStillRunning() const;

private:
    PeerProcess(Credentials credentials, UniqueFd pidfd) : credentials_(credentials), pidfd_(std::move(pidfd)) {}
    std::string procEntry(const char* name) const;

    Credentials credentials_;
    UniqueFd pidfd_;
};

}  // namespace brisel::helper::platform
