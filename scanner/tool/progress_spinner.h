#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "size_format.h"
#include "tarvo.h"

// While it lives, and only when fd is a terminal, turns a spinner with the elapsed time on fd
// ("| 2.4 s"), and with a progress handle the items and bytes found so far ("| 2.4 s  51234
// items  1.2 GiB"); it clears the line when it ends. Make it after ScanInterrupt, so its
// thread, like the scan's, leaves Ctrl-C to the interrupt's waiter.
//
// Each frame leaves the cursor at the start of the line, so a diagnostic line the scan writes
// meanwhile overwrites the frame; frames stay short (about 40 characters), shorter than such
// lines as a rule, so little or nothing of them is left behind.
class ProgressSpinner {
public:
    // progress may be null: then only the elapsed time is shown.
    ProgressSpinner(int fd, const ScanProgress* progress = nullptr, SizeStyle sizeStyle = SizeStyle::iec);
    ~ProgressSpinner();
    ProgressSpinner(const ProgressSpinner&) = delete;
    ProgressSpinner& operator=(const ProgressSpinner&) = delete;

private:
    void draw(std::size_t frame);
    void run();

    int fd_;
    const ScanProgress* progress_;
    SizeStyle sizeStyle_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread drawer_;
};

// One frame's text: clear the line, the turning mark, the seconds, and once something was
// found the items and bytes; it ends with "\r".
std::string spinnerFrame(std::size_t frame, double seconds, std::uint64_t items, std::uint64_t bytes,
                         SizeStyle sizeStyle);
