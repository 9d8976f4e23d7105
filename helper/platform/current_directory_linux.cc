/*
 * Reads the path with getcwd into a PATH_MAX stack buffer; a longer path takes the fallback.
 */
#include "platform/current_directory.h"

#include <unistd.h>

#include <climits>

namespace brisel::helper::platform {

std::string currentDirectory() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return "/";
    return buffer;
}

}  // namespace brisel::helper::platform
