#include "platform/authentication_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace brisel::helper::platform {
namespace {

// Looked up nowhere else: this program runs set-group-ID, so PATH is not ours to trust.
constexpr const char* kAgentPath = "/usr/bin/pkttyagent";
// The descriptor the agent closes once it has registered.
constexpr int kNotifyFd = 3;
constexpr int kRegistrationTimeoutMilliseconds = 10'000;

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<AuthenticationAgent> AuthenticationAgent::startForThisProcess() {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd ready(channel[0]);
    UniqueFd notify(channel[1]);
    const std::string pid = std::to_string(::getpid());
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // The agent gets the user's own group back, never the client group.
        const gid_t group = ::getgid();
        if (::setresgid(group, group, group) != 0) ::_exit(127);
        // dup2 onto itself would keep close-on-exec.
        if (notify.get() == kNotifyFd ? ::fcntl(kNotifyFd, F_SETFD, 0) != 0
                                      : ::dup2(notify.get(), kNotifyFd) != kNotifyFd) {
            ::_exit(127);
        }
        const std::string notifyFd = std::to_string(kNotifyFd);
        ::execl(kAgentPath, kAgentPath, "--process", pid.c_str(), "--notify-fd", notifyFd.c_str(), "--fallback",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    notify.reset();
    // The agent closes its end once registered; its end closes too if it dies.
    pollfd registered{ready.get(), POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&registered, 1, kRegistrationTimeoutMilliseconds)) < 0 && errno == EINTR) {
    }
    int status = 0;
    if (polled <= 0 || ::waitpid(child, &status, WNOHANG) != 0) {
        if (polled <= 0) stop(child);
        return std::nullopt;
    }
    return AuthenticationAgent(child);
}

AuthenticationAgent::AuthenticationAgent(AuthenticationAgent&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

AuthenticationAgent::~AuthenticationAgent() {
    if (pid_ > 0) stop(pid_);
}

}  // namespace brisel::helper::platform
