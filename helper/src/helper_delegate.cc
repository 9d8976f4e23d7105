/*
 * Decides whether a new connection is served and, if so, sets it up with the one shared exported
 * object.
 */
#include "helper_delegate.h"

#include "ipc/connection.h"

namespace brisel::helper {

HelperDelegate::HelperDelegate(ClientCheck clientCheck)
    : exportedObject_(std::make_shared<PrivilegedHelper>()), clientCheck_(std::move(clientCheck)) {}

bool HelperDelegate::shouldAcceptNewConnection(ipc::Listener&, ipc::Connection& connection) {
    // A refused client gets neither interface nor object, and its connection is never resumed.
    if (!clientCheck_.isSatisfiedBy(connection.peerProcess())) return false;
    connection.setExportedInterface(ipc::Interface::withProtocol(PrivilegedHelperProtocol::description()));
    connection.setExportedObject(exportedObject_);
    connection.resume();
    return true;
}

}  // namespace brisel::helper
