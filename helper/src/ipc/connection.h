#pragma once

#include <memory>
#include <optional>

#include "ipc/exported_object.h"
#include "ipc/interface.h"
#include "platform/packet_socket.h"
#include "platform/peer_process.h"

namespace brisel::helper::ipc {

// One accepted connection. The listener offers it to its delegate, which looks
// at the peer, sets what it exports and resumes it; only then are messages
// delivered, one after another, each answered exactly once. A message that does
// not decode or that the exported interface does not hold ends the connection
// (and only it). Nothing outlives the connection.
class Connection {
 public:
  Connection(platform::PacketSocket socket, platform::PeerProcess peer);

  const platform::PeerProcess& peerProcess() const { return peer_; }

  void setExportedInterface(const Interface& interface) { exportedInterface_ = interface; }
  void setExportedObject(std::shared_ptr<ExportedObject> object) { exportedObject_ = std::move(object); }
  void resume() { resumed_ = true; }
  bool isResumed() const { return resumed_; }

  // Delivers messages until the peer ends the connection or breaks the
  // protocol. Does nothing unless the connection was resumed with an
  // interface and an object.
  void serve();

 private:
  // Handles one packet; false when the connection must end.
  bool handle(const platform::PacketSocket::Packet& packet);

  platform::PacketSocket socket_;
  platform::PeerProcess peer_;
  std::optional<Interface> exportedInterface_;
  std::shared_ptr<ExportedObject> exportedObject_;
  bool resumed_ = false;
};

}  // namespace brisel::helper::ipc
