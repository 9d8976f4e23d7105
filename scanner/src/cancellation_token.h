#pragma once

#include <atomic>

// Set once from any thread, polled by the walk. Never reset, so one token stops every scan
// it was given to.
struct CancellationToken {
    void cancel();
    bool isCancelled() const;

    std::atomic<bool> cancelled{false};
};
