#include "scan_job.h"

ScanJob::ScanJob(const std::string& path, ScanSettings settings, bool cancelOnSignals)
    : token_(createCancellationToken()), start_(std::chrono::steady_clock::now()) {
    if (cancelOnSignals) interrupt_.emplace(token_);
    thread_ = std::thread([this, path, settings] {
        result_ = calculateFolderSizes(path.c_str(), false, settings.useAllocatedSize,
                                       settings.countDirectorySize, token_);
        finished_.store(true, std::memory_order_release);
    });
}

ScanJob::~ScanJob() {
    if (thread_.joinable()) {
        cancel();
        thread_.join();
    }
    interrupt_.reset();
    releaseResult(result_);
    releaseCancellationToken(token_);
}

double ScanJob::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

FolderSizeResult* ScanJob::takeResult() {
    if (thread_.joinable()) thread_.join();
    FolderSizeResult* result = result_;
    result_ = nullptr;
    return result;
}
