/*
 * Builds the error value for a failed move, leaving itemIsAtDestination at its default of false.
 */
#include "file_error.h"

#include "platform/system_error.h"

namespace brisel::helper {

FileError moveError(const std::string& source, const std::string& destination, int errorNumber) {
    return {errorNumber,
            "\"" + source + "\" couldn't be moved to \"" + destination + "\": " + platform::errorText(errorNumber)};
}

}  // namespace brisel::helper
