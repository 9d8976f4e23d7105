#pragma once

#include <string>

namespace brisel::helper::platform {

// The system's one-line text for an errno value ("No such file or directory").
std::string errorText(int errorNumber);

}  // namespace brisel::helper::platform
