#include "platform/watched_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

#include "platform/unique_fd.h"

namespace brisel::helper::platform {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);
// How long a killed child may take to go before it is left to a reaper.
constexpr int kReapWaitMilliseconds = 2000;

// A report in memory that a forked child writes and its parent reads.
class SharedReport {
public:
    SharedReport() {
        void* memory = ::mmap(nullptr, sizeof(ChildReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) report_ = new (memory) ChildReport;
    }
    ~SharedReport() {
        if (report_ != nullptr) {
            report_->~ChildReport();
            ::munmap(report_, sizeof(ChildReport));
        }
    }
    SharedReport(const SharedReport&) = delete;
    SharedReport& operator=(const SharedReport&) = delete;
    ChildReport* get() const { return report_; }

private:
    ChildReport* report_ = nullptr;
};

[[noreturn]] void runChild(const std::function<void(ChildReport&)>& work, ChildReport& report, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    try {
        work(report);
    } catch (...) {
        report.errorNumber = ENOMEM;
    }
    ::_exit(0);
}

// Waits for a child that was killed; one the kernel still holds (blocked in
// a file system that never answers) is reaped by a thread of its own later.
void reapKilled(pid_t pid, int pidfd) {
    pollfd ready{pidfd, POLLIN, 0};
    if (::poll(&ready, 1, kReapWaitMilliseconds) > 0) {
        ::waitpid(pid, nullptr, 0);
        return;
    }
    try {
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: it stays a zombie until the helper ends.
    }
}

}  // namespace

ChildOutcome runWatchedChild(const std::function<void(ChildReport&)>& work, std::chrono::milliseconds stallLimit) {
    ChildOutcome outcome;
    SharedReport shared;
    ChildReport* report = shared.get();
    if (report == nullptr) {
        outcome.errorNumber = errno;
        return outcome;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.errorNumber = errno;
        return outcome;
    }
    if (pid == 0) runChild(work, *report, parent);

    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.valid()) {
        // Without a pidfd there is no waiting with a limit: end it now.
        outcome.errorNumber = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return outcome;
    }
    std::uint64_t lastProgress = report->progress.load();
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
        pollfd ready{pidfd.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(kPollInterval.count()));
        if (polled > 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            outcome.ending = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::Ending::finished
                                                                           : ChildOutcome::Ending::crashed;
            break;
        }
        const std::uint64_t progress = report->progress.load();
        const auto now = std::chrono::steady_clock::now();
        if (progress != lastProgress) {
            lastProgress = progress;
            lastChange = now;
        } else if (now - lastChange >= stallLimit) {
            ::kill(pid, SIGKILL);
            reapKilled(pid, pidfd.get());
            outcome.ending = ChildOutcome::Ending::stalled;
            break;
        }
    }
    outcome.stage = report->stage.load();
    outcome.errorNumber = report->errorNumber.load();
    outcome.flags = report->flags.load();
    return outcome;
}

}  // namespace brisel::helper::platform
