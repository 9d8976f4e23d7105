#include "object.h"

namespace platform {

// Defined here so that the class's type information lives once, in this library, for the host
// and every bundle alike.
NSObject::~NSObject() = default;

}  // namespace platform
