#include "platform/file_system.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace brisel::helper::platform {

std::string currentDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

bool pathExists(const std::string& path) {
  struct stat status {};
  return !path.empty() && stat(path.c_str(), &status) == 0;
}

std::optional<ItemKind> itemKind(const std::string& path) {
  struct stat status {};
  if (path.empty() || lstat(path.c_str(), &status) != 0) return std::nullopt;
  if (S_ISDIR(status.st_mode)) return ItemKind::directory;
  if (S_ISREG(status.st_mode)) return ItemKind::regularFile;
  if (S_ISLNK(status.st_mode)) return ItemKind::symbolicLink;
  return ItemKind::other;
}

namespace {

// An environment value that is an absolute path, or none.
std::optional<std::string> absolutePathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::string homeDirectory() {
  if (auto home = absolutePathFromEnvironment("HOME")) return *home;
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
  const std::string dataHome = absolutePathFromEnvironment("XDG_DATA_HOME").value_or(homeDirectory() + "/.local/share");
  return dataHome + "/Trash/files";
}

}  // namespace brisel::helper::platform
