#pragma once

// Stand-in for the user's Trash library until it is merged: the same interface, the least
// behaviour the browser needs (the home Trash only). Removed when brisel/trash/ lands.

#include <string>

namespace brisel::trash {

struct TrashOutcome {
  enum class Status { moved, notPermitted, failed } status;
  std::string trashedPath;
  std::string errorText;
};

std::string trashFilesDirectoryFor(const std::string& path, std::string& errorText);
TrashOutcome moveToUserTrash(const std::string& path);

}  // namespace brisel::trash
