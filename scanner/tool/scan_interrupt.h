#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tarvo.h"

// Turns Ctrl-C (SIGINT) and SIGTERM into a cancellation of the running scan. While it lives,
// those signals are blocked in every thread started after it (the scan's workers too) and
// taken by one waiting thread, so nothing runs inside a signal handler.
//
// A thread blocked in a write (to a FIFO nobody reads, a full terminal) never sees the
// cancellation; abandon, when given, then runs on the waiting thread if this object is not
// destroyed within kGrace of the signal, and must end the process.
class ScanInterrupt {
public:
    static constexpr std::chrono::milliseconds kGrace{100};

    explicit ScanInterrupt(CancellationToken* token, std::function<void()> abandon = {});
    ~ScanInterrupt();
    ScanInterrupt(const ScanInterrupt&) = delete;
    ScanInterrupt& operator=(const ScanInterrupt&) = delete;

private:
    void watch(CancellationToken* token);

    std::function<void()> abandon_;
    std::mutex mutex_;
    std::condition_variable over_;
    bool isOver_ = false;  // under mutex_
    std::thread waiter_;
};
