#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// Who sent a packet, as the kernel reports it.
struct Credentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// One end of a connected Unix-domain SOCK_SEQPACKET socket: packets keep
// their bounds, so one packet is one message.
class PacketSocket {
public:
    PacketSocket() = default;
    explicit PacketSocket(UniqueFd fd) : fd_(std::move(fd)) {}

    // Connects to the listening socket at `path`; an invalid socket and errno on failure.
    static PacketSocket connectTo(const std::string& path);

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // Sends one packet whole; false when the peer is gone or the send fails.
    bool send(std::string_view packet) const;

    struct Packet {
        std::string bytes;
        std::optional<Credentials> sender;  // present once passCredentials() is on
    };
    // Receives one packet of at most `maximumSize` bytes. None at the end of the
    // connection, on an error, and for a larger packet (which is discarded).
    std::optional<Packet> receive(std::size_t maximumSize) const;

    // Asks the kernel to attach the sender's credentials to every packet.
    bool passCredentials() const;
    // The peer's credentials from the time it connected.
    std::optional<Credentials> peerCredentials() const;
    // Makes receive() give up after `seconds` without a packet; 0 waits for ever.
    bool setReceiveTimeout(int seconds) const;
    // Ends sending and receiving, so a thread blocked in receive() returns.
    void shutdown() const;

private:
    UniqueFd fd_;
};

}  // namespace brisel::helper::platform
