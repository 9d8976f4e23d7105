#pragma once

namespace brisel::helper::ipc {

// The base of every object that a connection can export; a protocol's
// delivery functions turn it back into the protocol they serve.
class ExportedObject {
public:
    virtual ~ExportedObject() = default;
};

}  // namespace brisel::helper::ipc
