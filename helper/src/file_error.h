#pragma once

#include <string>

namespace brisel::helper {

// A failed file operation: the errno value and a one-line text naming the
// item and the cause.
struct FileError {
    int errorNumber;
    std::string localizedDescription;
    // The item did reach its destination (a complete copy), only its source
    // could not be removed.
    bool itemIsAtDestination = false;
};

// The error of a move of `source` to `destination` that failed with
// `errorNumber`: "SOURCE" couldn't be moved to "DESTINATION": <cause>.
FileError moveError(const std::string& source, const std::string& destination, int errorNumber);

}  // namespace brisel::helper
