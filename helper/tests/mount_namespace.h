#pragma once

#include <functional>
#include <string>

namespace brisel::helper::testing {

// Runs `body` in a child process with a private mount namespace in which a
// tmpfs of `sizeKiB` KiB is mounted at `mountPoint` (which must exist), so the
// machine's own mounts are never touched. `body` returns a description of what
// went wrong, empty when all is well; that text (or how the child ended) is
// returned to the caller.
std::string inPrivateMountNamespace(const std::string& mountPoint, int sizeKiB,
                                    const std::function<std::string()>& body);

}  // namespace brisel::helper::testing
