/*
 * Works out the trash path from the environment, then the user database, then the root folder as
 * home; it only builds the string and does not look at the folder.
 */
#include "platform/file_system.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brisel::helper::platform {

namespace {

// An environment value that is an absolute path, or none.
std::optional<std::string> absolutePathFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // An empty value fails this test as a relative one does, and counts as unset.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::string homeDirectory() {
    if (auto home = absolutePathFromEnvironment("HOME")) return *home;
    // Holds the text pw_dir points to, so the result is copied out before it goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

}  // namespace

std::string currentUserTrashDirectory() {
    const std::string dataHome =
        absolutePathFromEnvironment("XDG_DATA_HOME").value_or(homeDirectory() + "/.local/share");
    return dataHome + "/Trash/files";
}

}  // namespace brisel::helper::platform
