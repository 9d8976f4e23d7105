#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "walk_job.h"

// One queue of jobs per walking thread. A thread takes its own newest job first (depth first,
// so few folders stay open); a thread that runs dry takes the oldest job of another (the
// largest piece of work, near the top of the tree), and sleeps only when no queue holds any.
class WorkQueues {
public:
    explicit WorkQueues(std::size_t threads);
    WorkQueues(const WorkQueues&) = delete;
    WorkQueues& operator=(const WorkQueues&) = delete;

    // Adds a job to thread self's queue and wakes a sleeping thread, if any, to take it.
    void push(std::size_t self, WalkJob job);
    // The next job for thread self, waiting while none is queued anywhere; empty once the walk
    // is over.
    std::optional<WalkJob> take(std::size_t self);
    // Whether some thread is waiting for work: then a batch is worth handing over.
    bool anyIdle() const { return idle_.load(std::memory_order_relaxed) > 0; }
    // Ends the walk: every waiting thread wakes and take answers empty from now on. Jobs
    // still queued are dropped with the queues.
    void finish();

private:
    struct alignas(64) Queue {
        std::mutex mutex;
        std::deque<WalkJob> jobs;
    };

    std::optional<WalkJob> popNewest(Queue& queue);
    std::optional<WalkJob> popOldest(Queue& queue);

    std::vector<std::unique_ptr<Queue>> queues_;
    std::atomic<std::size_t> queued_{0};  // jobs in all queues
    std::atomic<std::size_t> idle_{0};    // threads waiting in take
    std::mutex waitMutex_;
    std::condition_variable wake_;
    bool finished_ = false;  // under waitMutex_
};
