#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "tarvo.h"

// The diagnostic lines of a session's scans (the first, every scan again, the Trash's size),
// as the scanner hands them to its callback on its walking threads: the browser counts and
// lists them, and main writes them out when a run fails.
class ScanErrors {
public:
    // With echo each line also goes to stderr as it comes: when stderr is not the terminal the
    // browser draws on, it is where they went before a callback took them.
    explicit ScanErrors(bool echo) : echo_(echo) {}
    ScanErrors(const ScanErrors&) = delete;
    ScanErrors& operator=(const ScanErrors&) = delete;

    // Makes a scan of these options report to this object.
    void takeFrom(FolderSizeOptions& options);

    // The lines so far, as the scanner wrote them (it escapes names itself), in their order.
    std::vector<std::string> lines() const;
    std::size_t count() const;
    bool echoed() const { return echo_; }

private:
    static void receive(const TarvoDiagnostic* diagnostic, void* context);

    const bool echo_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;  // under mutex_
};
