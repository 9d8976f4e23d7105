#pragma once

#include <string>

namespace brisel::helper {

// A failed file operation: the errno value and a one-line text naming the
// item and the cause.
struct FileError {
  int errorNumber;
  std::string localizedDescription;
};

}  // namespace brisel::helper
