#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>

#include "ipc/listener_delegate.h"
#include "platform/listening_socket.h"

namespace brisel::helper::ipc {

// Accepts connections on the service's socket and offers each to the
// delegate. Once resumed, it accepts on a thread of its own, and each
// connection is checked and served on a thread of its own, so a slow or silent
// client never holds up another. Lives as long as the process.
class Listener {
public:
    explicit Listener(platform::ListeningSocket socket) : socket_(std::move(socket)) {}
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The delegate is not owned and must outlive the listener.
    void setDelegate(ListenerDelegate* delegate) { delegate_ = delegate; }
    // Starts accepting connections.
    void resume();

private:
    void acceptConnections();
    void runConnection(platform::PacketSocket socket);
    // Counts one more connection of `uid`; false, counting nothing, when that
    // user already holds its share.
    bool admitConnectionOf(uid_t uid);
    void endConnectionOf(uid_t uid);

    // More connections than this at once are closed unserved, so a flood of
    // idle clients can't exhaust threads or descriptors.
    static constexpr int kMaximumConnections = 64;
    // No user may hold more than this many of them, so that one user can't
    // lock out the others.
    static constexpr int kMaximumConnectionsPerUser = 8;

    platform::ListeningSocket socket_;
    ListenerDelegate* delegate_ = nullptr;
    std::atomic<int> activeConnections_{0};
    std::mutex connectionsPerUserMutex_;
    std::map<uid_t, int> connectionsPerUser_;
};

}  // namespace brisel::helper::ipc
