/*
 * Runs one worker over a queue of name batches and collects the results. Names go in through
 * submit, run measures them outside the lock, and takeMeasured swaps out what is ready. close lets
 * the worker end once the queue is empty, so everything submitted before finish is still handled.
 */
#include "batch_measurer.h"

#include "detached_thread.h"

namespace {

// Measuring needs no deep stack: it never walks.
constexpr std::size_t kMeasurerStackSize = std::size_t{256} << 10;

}  // namespace

BatchMeasurer::BatchMeasurer(Tarvo& scanner, int directoryFd, CancellationToken* token)
    : scanner_(scanner), directoryFd_(directoryFd), token_(token) {
    try {
        std::promise<void> ended;
        ended_ = ended.get_future();
        startDetachedThread(
            [this, ended = std::move(ended)]() mutable {
                try {
                    run();
                } catch (...) {
                    // A batch that could not be measured is left out, as any failed entry is.
                }
                // The slot goes back before the promise is set: once ended_ is ready, the
                // destructor may return and this object, with its scanner_ reference, may be gone.
                scanner_.activeTasks.fetch_sub(1);
                ended.set_value();
            },
            kMeasurerStackSize);
    } catch (...) {
        scanner_.activeTasks.fetch_sub(1);
        throw;
    }
}

BatchMeasurer::~BatchMeasurer() {
    close();
    ended_.wait();
}

std::size_t BatchMeasurer::waiting() {
    std::lock_guard lock(mutex_);
    return input_.size();
}

void BatchMeasurer::submit(BatchNames names) {
    {
        std::lock_guard lock(mutex_);
        input_.push_back(std::move(names));
    }
    changed_.notify_all();
}

std::vector<BatchMeasurer::Measured> BatchMeasurer::takeMeasured() {
    std::lock_guard lock(mutex_);
    return std::exchange(output_, {});
}

void BatchMeasurer::finish() {
    close();
    ended_.wait();
}

void BatchMeasurer::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void BatchMeasurer::run() {
    for (;;) {
        Measured measured;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !input_.empty() || closed_; });
            // Closing alone does not end the loop; batches still queued are taken first.
            if (input_.empty()) return;
            measured.names = std::move(input_.front());
            input_.pop_front();
        }
        measured.entries.reserve(measured.names.size());
        for (std::size_t i = 0; i < measured.names.size(); ++i) {
            // A cancelled batch is still handed over, with fewer entries than names, so readers
            // must go by entries.size().
            if (token_ != nullptr && token_->isCancelled()) break;
            measured.entries.push_back(scanner_.measureEntry(directoryFd_, measured.names[i]));
        }
        std::lock_guard lock(mutex_);
        output_.push_back(std::move(measured));
    }
}
