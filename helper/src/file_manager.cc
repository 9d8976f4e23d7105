/*
 * Forwards the file operations to the platform layer, passing results and errors through
 * unchanged.
 */
#include "file_manager.h"

#include "platform/file_system.h"

namespace brisel::helper {

const FileManager& FileManager::defaultManager() {
    // The instance is created on the first call, and the language makes that initialization
    // thread-safe.
    static const FileManager manager;
    return manager;
}

std::optional<FileError> FileManager::moveItem(const platform::OpenFolder& fromFolder, const std::string& fromName,
                                               const platform::OpenFolder& toFolder, const std::string& toName,
                                               const platform::CopyRules& rules) const {
    return platform::moveItem(fromFolder, fromName, toFolder, toName, rules);
}

FileURL FileManager::currentUserTrashDirectory() const {
    // The added slash gives the URL its directory hint.
    return FileURL::fileURLWithPath(platform::currentUserTrashDirectory() + "/");
}

}  // namespace brisel::helper
