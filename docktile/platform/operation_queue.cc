/*
 * Holds a reference to the default sd-event loop of whichever thread first calls mainQueue, until
 * the program exits.
 */
#include "operation_queue.h"

namespace platform {

NSOperationQueue& NSOperationQueue::mainQueue() {
    static NSOperationQueue queue;
    return queue;
}

NSOperationQueue::NSOperationQueue() {
    if (sd_event_default(&event_) < 0) {
        event_ = nullptr;
    }
}

NSOperationQueue::~NSOperationQueue() { sd_event_unref(event_); }

}  // namespace platform
