/*
 * Puts an item in the home Trash by making the Trash folders, picking a free name, renaming the
 * item there and then writing its .trashinfo record. moveToUserTrash asks trashFilesDirectoryFor
 * for the folder first and stops when that answers an empty path.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "user_trash.h"

namespace brisel::trash {

std::string trashFilesDirectoryFor(const std::string&, std::string& errorText) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // An XDG_DATA_HOME that is unset, empty or relative is passed over: with HOME=/home/u the base
  // is then /home/u/.local/share.
  std::string base = data != nullptr && *data == '/' ? data : std::string(home ? home : "") + "/.local/share";
  std::error_code error;
  std::filesystem::create_directories(base + "/Trash/files", error);
  std::filesystem::create_directories(base + "/Trash/info", error);
  if (error) {
    errorText = base + "/Trash: " + error.message();
    return {};
  }
  return base + "/Trash/files";
}

TrashOutcome moveToUserTrash(const std::string& path) {
  std::string errorText;
  const std::string files = trashFilesDirectoryFor(path, errorText);
  if (files.empty()) return {TrashOutcome::Status::failed, {}, errorText};
  const std::string name = std::filesystem::path(path).filename().string();
  std::string target = files + "/" + name;
  // With "a.txt" and "a.txt 1" already there, the second pass settles on "a.txt 2".
  for (int n = 1; ::access(target.c_str(), F_OK) == 0; ++n) target = files + "/" + name + " " + std::to_string(n);
  if (::rename(path.c_str(), target.c_str()) != 0) {
    // Saved at once, because building the strings below may change errno.
    const int error = errno;
    return {error == EACCES || error == EPERM ? TrashOutcome::Status::notPermitted : TrashOutcome::Status::failed,
            {}, "\"" + path + "\" couldn't be moved to the Trash: " + std::strerror(error)};
  }
  std::ofstream(files + "/../info/" + std::filesystem::path(target).filename().string() + ".trashinfo")
      << "[Trash Info]\nPath=" << path << "\nDeletionDate=" << std::time(nullptr) << "\n";
  return {TrashOutcome::Status::moved, target, {}};
}

}  // namespace brisel::trash
