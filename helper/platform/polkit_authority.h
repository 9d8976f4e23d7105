#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brisel::helper::platform {

// A process as polkit knows it: pid, start time (clock ticks after boot, as
// /proc/PID/stat gives it) and user, so that a reused pid is never taken for it.
struct AuthorizationSubject {
    pid_t pid = 0;
    std::uint64_t startTime = 0;
    uid_t uid = 0;
};

struct AuthorizationAnswer {
    enum class Outcome {
        authorized,
        notAuthorized,
        // The rules ask for authentication, and it could not be asked for (no
        // interaction allowed, or no agent to ask through).
        authenticationRequired,
        // The person asked dismissed the authentication.
        dismissed,
        // The check itself failed: no bus, no polkit, or an error of either.
        failed,
    };
    Outcome outcome = Outcome::failed;
    std::string failure;  // what went wrong, for `failed`
};

// Asks polkit (org.freedesktop.PolicyKit1.Authority.CheckAuthorization on the
// system bus, at $DBUS_SYSTEM_BUS_ADDRESS when set) whether `subject` may carry
// out `actionId` with `details`. With `allowUserInteraction`, polkit may ask
// the person through an authentication agent and the call waits for that.
// Opens its own connection to the bus, so any thread may call it at any time.
AuthorizationAnswer checkAuthorization(const AuthorizationSubject& subject, const std::string& actionId,
                                       const std::vector<std::pair<std::string, std::string>>& details,
                                       bool allowUserInteraction);

}  // namespace brisel::helper::platform
