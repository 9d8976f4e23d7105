#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace brisel::helper::platform {

// The group named `nameOrNumber`: a decimal group ID, or a name from the group
// database. None when there is no such group.
std::optional<gid_t> lookUpGroup(const std::string& nameOrNumber);

}  // namespace brisel::helper::platform
