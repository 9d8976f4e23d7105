#include "platform/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace brisel::helper::platform {

std::optional<OpenFolder> OpenFolder::open(const std::string& path, int& errorNumber) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    errorNumber = errno;
    return std::nullopt;
  }
  return OpenFolder(std::move(fd), path);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string OpenFolder::pathOf(const std::string& name) const { return joinPath(path_, name); }

std::optional<std::string> OpenFolder::resolvedPath() const {
  const std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  // Anything but an absolute path (a folder that was removed, or one outside
  // this process's root) does not say where the folder is.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer || buffer[0] != '/') return std::nullopt;
  std::string resolved(buffer, static_cast<size_t>(length));
  struct stat named {}, held {};
  if (::stat(resolved.c_str(), &named) != 0 || ::fstat(fd_.get(), &held) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    return std::nullopt;
  }
  return resolved;
}

bool OpenFolder::nameIsTaken(const std::string& name) const {
  struct stat status {};
  return !name.empty() && ::fstatat(fd_.get(), name.c_str(), &status, 0) == 0;
}

std::optional<ContentType> OpenFolder::contentTypeOfItem(const std::string& name) const {
  struct stat status {};
  if (name.empty() || ::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  ItemKind kind = ItemKind::other;
  if (S_ISDIR(status.st_mode)) kind = ItemKind::directory;
  if (S_ISREG(status.st_mode)) kind = ItemKind::regularFile;
  if (S_ISLNK(status.st_mode)) kind = ItemKind::symbolicLink;
  return ContentType::ofItem(kind, name);
}

}  // namespace brisel::helper::platform
