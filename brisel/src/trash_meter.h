#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "scan_errors.h"
#include "tarvo.h"

// The size of a Trash, measured on a thread of its own: a large Trash must not hold up the
// browser's first screen or a move.
class TrashMeter {
public:
    struct Size {
        std::uint64_t apparent = 0;
        std::uint64_t disk = 0;
    };

    // errors takes the measurement's diagnostic lines; null: stderr.
    explicit TrashMeter(ScanErrors* errors) : errors_(errors) {}
    ~TrashMeter();  // cancels a measurement still running and waits for it
    TrashMeter(const TrashMeter&) = delete;
    TrashMeter& operator=(const TrashMeter&) = delete;

    // Measures the Trash whose `files` folder this is (again: an earlier run is cancelled).
    void measure(const std::string& trashFiles);
    // Whether a measurement runs, or has finished and size() has not taken its result yet.
    bool pending() const { return thread_.joinable(); }
    // The last size measured, once a measurement has finished.
    std::optional<Size> size();
    const std::optional<std::string>& folder() const { return folder_; }

private:
    void stop();

    ScanErrors* const errors_;
    std::optional<std::string> folder_;
    std::thread thread_;
    CancellationToken* token_ = nullptr;
    std::atomic<bool> done_{false};
    std::optional<Size> measured_;  // written by the thread before done_
    std::optional<Size> last_;
};
