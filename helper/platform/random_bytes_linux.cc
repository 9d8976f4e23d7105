/*
 * Fills a string from getrandom, calling again after a signal or a short read until all `count`
 * bytes are there; a count of 0 gives an empty string.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace brisel::helper::platform {

std::optional<std::string> randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t filled = 0; filled < count;) {
        const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace brisel::helper::platform
