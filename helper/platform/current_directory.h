#pragma once

#include <string>

namespace brisel::helper::platform {

// The process's current directory, or "/" when it can't be read.
std::string currentDirectory();

}  // namespace brisel::helper::platform
