#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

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

}  // namespace brisel::helper::platform
