#pragma once

namespace brisel::helper::ipc {

class Connection;
class Listener;

// Decides about every new connection of a listener.
class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    // Accepts the connection (after setting what it exports and resuming it) by
    // returning true; refuses it by returning false, which ends it at once.
    virtual bool shouldAcceptNewConnection(Listener& listener, Connection& connection) = 0;
};

}  // namespace brisel::helper::ipc
