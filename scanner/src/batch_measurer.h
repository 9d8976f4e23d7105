#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "scanner.h"

// Measures batches of one large directory on a task thread while the directory's own thread
// goes on listing it and recording what was measured; the directory's node is still written
// by its own thread only. The task holds one of the scanner's task slots, taken by whoever
// constructs it, and gives it back when it ends.
//
// Only the directory's own thread calls it; the destructor waits for the task, so the open
// directory it measures against must outlive this object.
class BatchMeasurer {
public:
    // One batch as measured: entries[i] is what the system said of names[i].
    struct Measured {
        BatchNames names;
        std::vector<Tarvo::MeasuredEntry> entries;
    };

    // Throws std::system_error when the thread cannot start; the slot is given back then.
    BatchMeasurer(Tarvo& scanner, int directoryFd, CancellationToken* token);
    ~BatchMeasurer();
    BatchMeasurer(const BatchMeasurer&) = delete;
    BatchMeasurer& operator=(const BatchMeasurer&) = delete;

    // Batches handed over and not yet measured.
    std::size_t waiting();
    void submit(BatchNames names);
    // The batches measured so far; with finish, all of them once the task has ended.
    std::vector<Measured> takeMeasured();
    void finish();

private:
    void run();
    void close();

    Tarvo& scanner_;
    const int directoryFd_;
    CancellationToken* const token_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<BatchNames> input_;  // under mutex_
    std::vector<Measured> output_;  // under mutex_
    bool closed_ = false;           // under mutex_: no more input will come
    std::future<void> ended_;
};
