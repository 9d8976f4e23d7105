#pragma once

#include <functional>
#include <optional>
#include <string>

#include "file_url.h"
#include "ipc/exported_object.h"
#include "ipc/interface.h"

namespace brisel::helper {

// The protocol the helper serves to its client. Each message answers through
// its reply block, exactly once, and returns nothing.
class PrivilegedHelperProtocol : public ipc::ExportedObject {
public:
    using PingReply = std::function<void(const std::string& answer)>;
    using TrashReply = std::function<void(bool success, const std::optional<std::string>& errorText,
                                          const std::optional<FileURL>& newLocation)>;

    // pingWithReply:
    virtual void pingWithReply(PingReply reply) = 0;
    // trashItemAtPath:trashDirectory:withReply: (path and trash folder may be
    // nil; `allowUserInteraction` false) and
    // trashItemAtPath:trashDirectory:allowingUserInteraction:withReply:
    virtual void trashItemAtPath(const std::optional<std::string>& path, const std::optional<FileURL>& trashDirectory,
                                 bool allowUserInteraction, TrashReply reply) = 0;

    // The messages with their x86_64 method type encodings and argument types.
    static const ipc::ProtocolDescription& description();
};

}  // namespace brisel::helper
