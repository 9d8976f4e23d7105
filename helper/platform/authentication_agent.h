#pragma once

#include <sys/types.h>

#include <optional>

namespace brisel::helper::platform {

// polkit's text agent (pkttyagent) asking on this process's terminal, for
// this process only, the way systemctl runs it. Runs without this process's
// set-group-ID group. Stopped when the object goes.
class AuthenticationAgent {
public:
    // Starts the agent and waits until it has registered with polkit; none when
    // it can't be started or gives up.
    static std::optional<AuthenticationAgent> startForThisProcess();

    AuthenticationAgent(AuthenticationAgent&& other) noexcept;
    AuthenticationAgent& operator=(AuthenticationAgent&&) = delete;
    ~AuthenticationAgent();

private:
    explicit AuthenticationAgent(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

}  // namespace brisel::helper::platform
