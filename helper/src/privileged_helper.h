#pragma once

#include "privileged_helper_protocol.h"

namespace brisel::helper {

// The object the helper exports on every accepted connection. It has no
// fields, so one instance serves every connection at once without a lock.
class PrivilegedHelper : public PrivilegedHelperProtocol {
public:
    // Answers "pong", at once.
    void pingWithReply(PingReply reply) override;
    // Hands the request to the trash operation, which answers before it returns,
    // with the authorization of the connection's peer. A nil path becomes the
    // empty string; a nil trash folder stays absent.
    void trashItemAtPath(const std::optional<std::string>& path, const std::optional<FileURL>& trashDirectory,
                         bool allowUserInteraction, TrashReply reply) override;
};

}  // namespace brisel::helper
