#pragma once

#include <systemd/sd-event.h>

namespace platform {

// The main operation queue: the host's sd-event loop on the main thread. Notification blocks and
// bus messages run on it; the host runs it (sd_event_loop) and stops it (sd_event_exit).
class NSOperationQueue {
public:
    static NSOperationQueue& mainQueue();

    // The loop; null only when it could not be made (no memory or file descriptors).
    sd_event* event() const { return event_; }

    NSOperationQueue(const NSOperationQueue&) = delete;
    NSOperationQueue& operator=(const NSOperationQueue&) = delete;

private:
    NSOperationQueue();
    ~NSOperationQueue();

    sd_event* event_ = nullptr;
};

}  // namespace platform
