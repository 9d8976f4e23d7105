#include "main_queue_runner.h"

#include "operation_queue.h"

bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    sd_event* loop = platform::NSOperationQueue::mainQueue().event();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        sd_event_run(loop, 10'000);
    }
    return true;
}
