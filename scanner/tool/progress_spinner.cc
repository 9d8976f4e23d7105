/*
 * Animates a status line from a thread of its own. The constructor draws frame 0 and starts the
 * thread, run redraws every 100 ms, and the destructor stops and joins it. When fd is not a
 * terminal no thread starts, and the destructor takes that as its sign to write nothing.
 */
#include "progress_spinner.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kFrames = "|/-\\";
constexpr auto kFrameInterval = std::chrono::milliseconds(100);
constexpr std::string_view kClearLine = "\r\033[K";

void writeText(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;  // a spinner is not worth retrying for
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string spinnerFrame(std::size_t frame, double seconds, std::uint64_t items, std::uint64_t bytes,
                         SizeStyle sizeStyle) {
    char text[48];
    // The mark repeats every four frames: frame 5 shows kFrames[1], '/'.
    const int length = std::snprintf(text, sizeof text, "\033[K%c %.1f s", kFrames[frame % kFrames.size()], seconds);
    std::string line(text, static_cast<std::size_t>(length));
    if (items > 0) {
        line += "  " + std::to_string(items) + (items == 1 ? " item  " : " items  ") + formatSize(bytes, sizeStyle);
    }
    line += '\r';
    return line;
}

ProgressSpinner::ProgressSpinner(int fd, const ScanProgress* progress, SizeStyle sizeStyle)
    : fd_(fd), progress_(progress), sizeStyle_(sizeStyle), start_(std::chrono::steady_clock::now()) {
    if (::isatty(fd) != 1) return;
    draw(0);  // at once, so even a short scan shows that it ran
    drawer_ = std::thread([this] { run(); });
}

ProgressSpinner::~ProgressSpinner() {
    if (!drawer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the change cannot fall between run's test of stop_ and its going
        // to sleep, where the wake-up would be lost.
        stop_ = true;
    }
    wake_.notify_one();
    drawer_.join();
    // Only after the join, or a last frame could be drawn over the cleared line.
    writeText(fd_, kClearLine);
}

void ProgressSpinner::draw(std::size_t frame) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    getScanProgress(progress_, &items, &bytes);
    writeText(fd_, spinnerFrame(frame, elapsed.count(), items, bytes, sizeStyle_));
}

void ProgressSpinner::run() {
    std::unique_lock lock(mutex_);
    // Starts at 1 because the constructor drew frame 0. The wait answers false on a timeout, which
    // draws the next frame, and true once stop_ is set.
    for (std::size_t frame = 1; !wake_.wait_for(lock, kFrameInterval, [this] { return stop_; }); ++frame) {
        draw(frame);
    }
}
