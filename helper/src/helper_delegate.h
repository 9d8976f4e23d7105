#pragma once

#include <memory>

#include "codesign/client_check.h"
#include "ipc/listener_delegate.h"
#include "privileged_helper.h"

namespace brisel::helper {

// The listener's delegate: lets in only clients that pass the client check,
// and exports the one PrivilegedHelper on each of them. Only reads its fields
// after construction, so it serves every connection thread without a lock.
class HelperDelegate : public ipc::ListenerDelegate {
public:
    explicit HelperDelegate(ClientCheck clientCheck);

    bool shouldAcceptNewConnection(ipc::Listener& listener, ipc::Connection& connection) override;

    const std::shared_ptr<PrivilegedHelper>& exportedObject() const { return exportedObject_; }

private:
    std::shared_ptr<PrivilegedHelper> exportedObject_;
    // The authorized-client requirement, with whatever else the platform needs
    // to identify a client reliably.
    ClientCheck clientCheck_;
};

}  // namespace brisel::helper
