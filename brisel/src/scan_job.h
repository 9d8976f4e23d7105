#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "scan_errors.h"
#include "scan_interrupt.h"
#include "tarvo.h"

struct ScanSettings {
    bool useAllocatedSize = true;  // only orders the scan's own tree: both sizes are kept
    bool countDirectorySize = false;
    bool diskUsageRules = true;    // count as du and ncdu do
    ScanErrors* errors = nullptr;  // takes the scan's diagnostic lines; null: stderr
};

// One scan through tarvo on a thread of its own, so the screen stays live while it runs and
// a key can cancel it through the token.
class ScanJob {
public:
    // With cancelOnSignals, SIGINT and SIGTERM cancel the scan too while the job lives (they
    // are taken from the whole process meanwhile).
    ScanJob(const std::string& path, ScanSettings settings, bool cancelOnSignals = false);
    ~ScanJob();  // cancels a scan still running and waits for it
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;

    bool finished() const { return finished_.load(std::memory_order_acquire); }
    void cancel() { cancelToken(token_); }
    bool cancelled() const { return isTokenCancelled(token_); }
    CancellationToken* token() const { return token_; }
    double elapsedSeconds() const;
    // Items and bytes found so far.
    void progress(std::uint64_t& items, std::uint64_t& bytes) const;
    // Waits for the scan and hands over its result (null: missing, failed or cancelled).
    FolderSizeResult* takeResult();

private:
    CancellationToken* token_;
    ScanProgress* progress_;
    std::chrono::steady_clock::time_point start_;
    std::optional<ScanInterrupt> interrupt_;  // made before the scan's thread, which inherits it
    std::atomic<bool> finished_{false};
    FolderSizeResult* result_ = nullptr;
    std::thread thread_;
};
