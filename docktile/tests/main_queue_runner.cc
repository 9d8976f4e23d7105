/*
 * Drives the main queue's event loop from the calling thread until a condition holds or time runs
 * out. The notification wait builds on that loop: it registers an observer for a sentinel, posts
 * it behind the earlier notifications and runs until the observer has been called.
 */
#include "main_queue_runner.h"

#include <optional>
#include <string>

#include "distributed_notification_center.h"
#include "operation_queue.h"

using namespace platform;

bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    sd_event* loop = NSOperationQueue::mainQueue().event();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Waits at most 10 ms, so the condition and the deadline are checked again even when no
        // event comes.
        sd_event_run(loop, 10'000);
    }
    return true;
}

bool deliverPostedNotifications() {
    constexpr const char* kSentinel = "omvara.Brisel.Tests.Sentinel";
    NSDistributedNotificationCenter& center = NSDistributedNotificationCenter::defaultCenter();
    bool sentinelSeen = false;
    const auto sentinel = center.addObserverForName(kSentinel, std::nullopt, NSOperationQueue::mainQueue(),
                                                    [&](const NSNotification&) { sentinelSeen = true; });
    std::string error;
    const bool delivered =
        center.postNotificationName(kSentinel, std::nullopt, error) && runMainQueueUntil([&] { return sentinelSeen; });
    // The block refers to a local variable, so its observer must go before this function returns,
    // also after a failure.
    center.removeObserver(sentinel);
    return delivered;
}
