#pragma once

#include <thread>

#include "tarvo.h"

// Turns Ctrl-C (SIGINT) and SIGTERM into a cancellation of the running scan. While it lives,
// those signals are blocked in every thread started after it (the scan's workers too) and
// taken by one waiting thread, so nothing runs inside a signal handler.
class ScanInterrupt {
public:
    explicit ScanInterrupt(CancellationToken* token);
    ~ScanInterrupt();
    ScanInterrupt(const ScanInterrupt&) = delete;
    ScanInterrupt& operator=(const ScanInterrupt&) = delete;

private:
    std::thread waiter_;
};
