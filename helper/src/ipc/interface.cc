/*
 * Matches a decoded message against the protocol's methods. The first method with the same
 * selector decides alone: if its type encoding, argument count or argument types differ, the
 * result is null and no later method is tried.
 */
#include "ipc/interface.h"

namespace brisel::helper::ipc {

const MethodDescription* Interface::methodFor(const Invocation& invocation) const {
    for (const MethodDescription& method : protocol_->methods) {
        if (method.selector != invocation.selector) continue;
        if (method.typeEncoding != invocation.typeEncoding ||
            method.argumentTypes.size() != invocation.arguments.size()) {
            return nullptr;
        }
        for (size_t i = 0; i < method.argumentTypes.size(); ++i) {
            if (!valueHasType(invocation.arguments[i], method.argumentTypes[i])) return nullptr;
        }
        return &method;
    }
    return nullptr;
}

}  // namespace brisel::helper::ipc
