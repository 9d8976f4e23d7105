#include "platform/system_error.h"

#include <string.h>

namespace brisel::helper::platform {

std::string errorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r: thread-safe, returns the text (maybe not in buffer).
    return strerror_r(errorNumber, buffer, sizeof buffer);
}

}  // namespace brisel::helper::platform
