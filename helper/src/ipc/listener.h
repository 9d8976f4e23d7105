#pragma once

#include <atomic>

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

  // More connections than this at once are closed unserved, so a flood of
  // idle clients can't exhaust threads or descriptors.
  static constexpr int kMaximumConnections = 64;

  platform::ListeningSocket socket_;
  ListenerDelegate* delegate_ = nullptr;
  std::atomic<int> activeConnections_{0};
};

}  // namespace brisel::helper::ipc
