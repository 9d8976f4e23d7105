#pragma once

#include <optional>
#include <string>

// Deletes `path` and everything below it for good, as the user. Below the item nothing is
// reached by a path: each folder is opened through its parent's descriptor without following
// a symbolic link, so a folder swapped for a link meanwhile cannot send the deletion
// elsewhere. Answers one line naming the item that could not be removed, or nullopt.
std::optional<std::string> removeTree(const std::string& path);
