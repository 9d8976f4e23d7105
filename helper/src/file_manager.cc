#include "file_manager.h"

#include "platform/file_system.h"

namespace brisel::helper {

const FileManager& FileManager::defaultManager() {
  static const FileManager manager;
  return manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const { return platform::pathExists(path); }

std::optional<ContentType> FileManager::contentTypeOfItem(const FileURL& url) const {
  const auto kind = platform::itemKind(url.path());
  if (!kind) return std::nullopt;
  return ContentType::ofItem(*kind, url.lastPathComponent());
}

std::optional<FileError> FileManager::moveItem(const FileURL& source, const FileURL& destination) const {
  return platform::moveItem(source.path(), destination.path());
}

FileURL FileManager::currentUserTrashDirectory() const {
  return FileURL::fileURLWithPath(platform::currentUserTrashDirectory() + "/");
}

}  // namespace brisel::helper
