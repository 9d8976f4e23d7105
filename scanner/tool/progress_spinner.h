#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// While it lives, and only when fd is a terminal, turns a spinner with the elapsed time on fd
// ("| 2.4 s"), and clears it when it ends. Make it after ScanInterrupt, so its thread, like
// the scan's, leaves Ctrl-C to the interrupt's waiter.
//
// Each frame leaves the cursor at the start of the line, so a diagnostic line the scan writes
// meanwhile overwrites the frame; frames stay shorter than any such line, so nothing of them
// is left behind.
class ProgressSpinner {
public:
    explicit ProgressSpinner(int fd);
    ~ProgressSpinner();
    ProgressSpinner(const ProgressSpinner&) = delete;
    ProgressSpinner& operator=(const ProgressSpinner&) = delete;

private:
    void draw(std::size_t frame);
    void run();

    int fd_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread drawer_;
};
