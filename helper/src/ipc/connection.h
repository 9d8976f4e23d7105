#pragma once

#include <memory>
#include <optional>

#include "ipc/exported_object.h"
#include "ipc/interface.h"
#include "platform/packet_socket.h"
#include "platform/peer_process.h"

namespace brisel::helper::ipc {

// One accepted connection. The listener offers it to its delegate, which looks
// at the peer, sets what it exports and resumes it. Then the connection sends a
// fresh random nonce, and the peer's first packet must echo it: whatever the
// peer wrote before it was checked is never served. After that, messages are
// delivered one after another, each answered exactly once. A packet that the
// kernel does not attribute to the checked process, a message that does not
// decode, or one that the exported interface does not hold ends the
// connection (and only it). Nothing outlives the connection.
class Connection {
public:
    Connection(platform::PacketSocket socket, platform::PeerProcess peer);

    // The connection whose message the calling thread is handling, or null
    // outside a message handler.
    static const Connection* current();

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
    // Sends the nonce and waits for its echo; false when the peer fails.
    bool handshake();
    // The next packet, if the checked process sent it.
    std::optional<platform::PacketSocket::Packet> receiveFromPeer() const;
    // Handles one packet; false when the connection must end.
    bool handle(const platform::PacketSocket::Packet& packet);

    platform::PacketSocket socket_;
    platform::PeerProcess peer_;
    std::optional<Interface> exportedInterface_;
    std::shared_ptr<ExportedObject> exportedObject_;
    bool resumed_ = false;
};

}  // namespace brisel::helper::ipc
