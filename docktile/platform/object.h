#pragma once

#include <memory>

namespace platform {

// Root of the classes that a bundle's entry makes by name. Objects are always held through
// std::shared_ptr, so that a block can keep a weak reference to one (weak_from_this).
class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject();
};

}  // namespace platform
