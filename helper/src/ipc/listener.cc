/*
 * Turns incoming sockets into served connections. One detached thread loops over accept, charges
 * each socket to its user and then to the total, and hands it to a detached thread that identifies
 * the peer, asks the delegate and serves. Each early exit gives back what was charged before it.
 * The delegate must be set before resume, since the threads read that pointer without a lock.
 */
#include "ipc/listener.h"

#include <poll.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "ipc/connection.h"

namespace brisel::helper::ipc {

void Listener::resume() {
    std::thread([this] { acceptConnections(); }).detach();
}

void Listener::acceptConnections() {
    for (;;) {
        platform::PacketSocket socket = socket_.accept();
        if (!socket.valid()) {
            // Out of descriptors or memory: give the running connections a moment to
            // end rather than spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::poll(nullptr, 0, 100);
            continue;
        }
        const auto credentials = socket.peerCredentials();
        if (!credentials || !admitConnectionOf(credentials->uid)) continue;
        // fetch_add returns the count before this connection: with 64 running it returns 64, so
        // the 65th takes both its charges back and is dropped.
        if (activeConnections_.fetch_add(1) >= kMaximumConnections) {
            activeConnections_.fetch_sub(1);
            endConnectionOf(credentials->uid);
            continue;
        }
        try {
            std::thread([this, uid = credentials->uid, connection = std::move(socket)]() mutable {
                runConnection(std::move(connection));
                activeConnections_.fetch_sub(1);
                endConnectionOf(uid);
            }).detach();
        } catch (const std::system_error&) {
            activeConnections_.fetch_sub(1);
            endConnectionOf(credentials->uid);
        }
    }
}

bool Listener::admitConnectionOf(uid_t uid) {
    const std::lock_guard lock(connectionsPerUserMutex_);
    // A new user's entry starts at zero, and only a full count of 8 is refused, so a refusal never
    // leaves an empty entry behind.
    int& count = connectionsPerUser_[uid];
    if (count >= kMaximumConnectionsPerUser) return false;
    ++count;
    return true;
}

void Listener::endConnectionOf(uid_t uid) {
    const std::lock_guard lock(connectionsPerUserMutex_);
    if (--connectionsPerUser_[uid] == 0) connectionsPerUser_.erase(uid);
}

void Listener::runConnection(platform::PacketSocket socket) {
    // An exception that escapes a connection ends that connection alone,
    // never the helper and everyone else's requests with it.
    try {
        auto peer = platform::PeerProcess::ofSocket(socket);
        if (!peer || delegate_ == nullptr) return;
        Connection connection(std::move(socket), std::move(*peer));
        if (!delegate_->shouldAcceptNewConnection(*this, connection)) return;
        connection.serve();
    } catch (const std::exception&) {
    }
}

}  // namespace brisel::helper::ipc
