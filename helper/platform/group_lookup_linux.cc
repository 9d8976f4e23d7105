/*
 * Turns text into a group ID, trying it as a whole decimal number before asking the group database
 * for a name.
 */
#include "platform/group_lookup.h"

#include <grp.h>

#include <charconv>
#include <vector>

namespace brisel::helper::platform {

std::optional<gid_t> lookUpGroup(const std::string& nameOrNumber) {
    if (nameOrNumber.empty()) return std::nullopt;
    gid_t number = 0;
    const auto [end, error] = std::from_chars(nameOrNumber.data(), nameOrNumber.data() + nameOrNumber.size(), number);
    // "12ab" parses as 12 but stops short of the end, so it goes on as a name.
    if (error == std::errc() && end == nameOrNumber.data() + nameOrNumber.size()) return number;
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(nameOrNumber.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return found->gr_gid;
}

}  // namespace brisel::helper::platform
