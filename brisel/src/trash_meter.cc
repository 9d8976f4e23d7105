/*
 * Runs one folder scan at a time on a background thread and lets the caller poll for its total.
 * measure() starts the scan, the thread fills measured_ and then sets done_, and size() joins the
 * finished thread and copies the figure to last_. Until then size() answers without waiting.
 */
#include "trash_meter.h"

#include <filesystem>

TrashMeter::~TrashMeter() { stop(); }

void TrashMeter::stop() {
    if (thread_.joinable()) {
        cancelToken(token_);
        thread_.join();
    }
    releaseCancellationToken(token_);
    token_ = nullptr;
}

void TrashMeter::measure(const std::string& trashFiles) {
    // Joins any earlier run first, so that no old thread writes measured_ or done_ while they are
    // reset.
    stop();
    folder_ = trashFiles;
    done_.store(false, std::memory_order_release);
    measured_.reset();
    token_ = createCancellationToken();
    // The Trash folder itself: the moved items and their info files.
    const std::string trash = std::filesystem::path(trashFiles).parent_path().string();
    thread_ = std::thread([this, trash] {
        FolderSizeOptions options{};
        options.size = sizeof options;
        options.totalOnly = true;
        options.diskUsageRules = true;
        options.threadCount = 1;  // in the background: one thread is enough
        if (errors_ != nullptr) errors_->takeFrom(options);
        FolderSizeResult* result = calculateFolderSizesWithOptions(trash.c_str(), &options, token_);
        FileNodeHandle* root = getResultRootNode(result);
        FileNodeFacts facts{};
        facts.size = sizeof facts;
        if (getNodeFacts(root, &facts)) measured_ = Size{facts.apparentSize, facts.diskUsage};
        releaseFileNode(root);
        releaseResult(result);
        done_.store(true, std::memory_order_release);
    });
}

std::optional<TrashMeter::Size> TrashMeter::size() {
    if (thread_.joinable() && done_.load(std::memory_order_acquire)) {
        thread_.join();
        // A scan that gave no facts leaves the last size as it was.
        if (measured_) last_ = measured_;
    }
    return last_;
}
