#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace brisel::helper::platform {

// What work in a watched child tells its parent, in memory both share.
struct ChildReport {
    std::atomic<std::uint64_t> progress{0};  // goes up while the work gets anywhere
    std::atomic<int> stage{0};
    std::atomic<int> errorNumber{0};
    std::atomic<int> flags{0};
};

// How watched work ended, with what it last reported.
struct ChildOutcome {
    enum class Ending { finished, stalled, crashed, notStarted };
    Ending ending = Ending::notStarted;
    int stage = 0;
    int errorNumber = 0;
    int flags = 0;
};

// Runs `work` in a child process of its own, so that work the kernel may
// block for good (a read from a file system whose server never answers) can
// be ended: a child whose report's progress stands still for `stallLimit` is
// killed, and the caller goes on whether or not the kernel has let it go
// yet. The child also dies with the thread that started it. An exception
// that leaves `work` is reported as ENOMEM, since that is what the copy
// code can throw.
ChildOutcome runWatchedChild(const std::function<void(ChildReport&)>& work, std::chrono::milliseconds stallLimit);

}  // namespace brisel::helper::platform
