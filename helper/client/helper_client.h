#pragma once

// The client side of omvara.BriselPrivilegedHelper: connects to the helper's
// socket and sends the two messages of PrivilegedHelperProtocol.

#include <optional>
#include <string>
#include <vector>

#include "ipc/value.h"
#include "platform/packet_socket.h"

namespace brisel::helper::client {

inline constexpr const char* kDefaultSocketPath = "/run/omvara.BriselPrivilegedHelper.sock";

struct TrashResult {
    bool success = false;
    bool notAuthorized = false;              // the helper refused the move (failure only)
    std::optional<std::string> errorText;    // set on failure only
    std::optional<std::string> newLocation;  // the item's path in the Trash folder, on success only
};

// One connection to the helper. A call answers nothing (none) once the
// connection is invalid: the helper refused this client, went away, or
// answered something that does not decode; invalidationReason() says which.
// Not for use by several threads at once.
class HelperClient {
public:
    // Connects and completes the helper's handshake; a refused client comes
    // out invalid.
    explicit HelperClient(const std::string& socketPath = kDefaultSocketPath);

    bool isValid() const { return socket_.valid(); }
    const std::string& invalidationReason() const { return invalidationReason_; }

    std::optional<std::string> ping();
    // `path` is sent as given (the helper takes a relative path relative to its
    // own current directory); a relative `trashDirectory` is made absolute here.
    // With `allowUserInteraction`, polkit may ask the person to authenticate
    // (through an agent this process has started, or the session's own).
    std::optional<TrashResult> trashItem(const std::optional<std::string>& path,
                                         const std::optional<std::string>& trashDirectory,
                                         bool allowUserInteraction = false);

    // Sends one packet as it stands and returns the reply packet; for tests of
    // the helper's handling of bad messages.
    std::optional<std::string> exchangeRawPacket(const std::string& packet);

private:
    std::optional<std::vector<ipc::Value>> call(const ipc::Invocation& invocation);
    void invalidate(const std::string& reason);

    platform::PacketSocket socket_;
    std::string invalidationReason_;
};

}  // namespace brisel::helper::client
