/*
 * Runs one scan on its own thread. The thread writes result_ first and then sets finished_ with
 * release order, so whoever sees finished_ true also sees the result. takeResult joins the thread
 * before it reads, and so needs no finished_ check.
 */
#include "scan_job.h"

ScanJob::ScanJob(const std::string& path, ScanSettings settings, bool cancelOnSignals)
    : token_(createCancellationToken()), progress_(createScanProgress()), start_(std::chrono::steady_clock::now()) {
    if (cancelOnSignals) interrupt_.emplace(token_);
    thread_ = std::thread([this, path, settings] {
        FolderSizeOptions options{};
        options.size = sizeof options;
        options.useAllocatedSize = settings.useAllocatedSize;
        options.countDirectorySize = settings.countDirectorySize;
        options.progress = progress_;
        options.diskUsageRules = settings.diskUsageRules;
        if (settings.errors != nullptr) settings.errors->takeFrom(options);
        result_ = calculateFolderSizesWithOptions(path.c_str(), &options, token_);
        finished_.store(true, std::memory_order_release);
    });
}

// A thread still joinable means takeResult was not called. The token and the progress are released
// only after the join, as the scan uses both until it ends.
ScanJob::~ScanJob() {
    if (thread_.joinable()) {
        cancel();
        thread_.join();
    }
    interrupt_.reset();
    releaseResult(result_);
    releaseCancellationToken(token_);
    releaseScanProgress(progress_);
}

void ScanJob::progress(std::uint64_t& items, std::uint64_t& bytes) const { getScanProgress(progress_, &items, &bytes); }

double ScanJob::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

FolderSizeResult* ScanJob::takeResult() {
    if (thread_.joinable()) thread_.join();
    FolderSizeResult* result = result_;
    // The caller owns the result now; the destructor must not release it again.
    result_ = nullptr;
    return result;
}
