#pragma once

#include <string>
#include <vector>

#include "ipc/exported_object.h"
#include "ipc/reply_block.h"
#include "ipc/value.h"

namespace brisel::helper::ipc {

// One message of a protocol: its selector, its method type encoding, the types
// of its arguments and of its reply block's arguments, and the function that
// hands checked arguments to the exported object.
struct MethodDescription {
    std::string selector;
    std::string typeEncoding;
    std::vector<ValueType> argumentTypes;
    std::vector<ValueType> replyTypes;
    // Returns false when `object` does not adopt the protocol.
    bool (*deliver)(ExportedObject& object, const std::vector<Value>& arguments, const ReplyBlock& reply);
};

struct ProtocolDescription {
    std::string name;
    std::vector<MethodDescription> methods;
};

// What one side of a connection offers: the messages of one protocol.
class Interface {
public:
    static Interface withProtocol(const ProtocolDescription& protocol) { return Interface(protocol); }

    // The method an invocation calls, or null when the interface holds no
    // message with its selector and type encoding, or its arguments do not
    // have the declared count and types.
    const MethodDescription* methodFor(const Invocation& invocation) const;

private:
    explicit Interface(const ProtocolDescription& protocol) : protocol_(&protocol) {}
    const ProtocolDescription* protocol_;
};

}  // namespace brisel::helper::ipc
