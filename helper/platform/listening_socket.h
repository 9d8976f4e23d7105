#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/packet_socket.h"
#include "platform/unique_fd.h"

namespace brisel::helper::platform {

// The helper's listening Unix-domain SOCK_SEQPACKET socket.
class ListeningSocket {
public:
    // The socket that the service manager handed over (LISTEN_PID, LISTEN_FDS,
    // descriptor 3). None with `error` empty when nothing was handed over; none
    // with `error` set when what arrived is not one listening packet socket.
    static std::optional<ListeningSocket> fromActivation(std::string& error);

    // Binds and listens at `path`, mode 0660, owned by root and `group`. A stale
    // socket left at `path` is replaced; anything else there is an error.
    static std::optional<ListeningSocket> bindAt(const std::string& path, gid_t group, std::string& error);

    // Waits for the next connection. An invalid socket on a failure that
    // concerns only that connection; errno says why.
    PacketSocket accept() const;

private:
    explicit ListeningSocket(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace brisel::helper::platform
