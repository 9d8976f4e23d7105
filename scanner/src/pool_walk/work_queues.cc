#include "work_queues.h"

WorkQueues::WorkQueues(std::size_t threads) {
    queues_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) queues_.push_back(std::make_unique<Queue>());
}

void WorkQueues::push(std::size_t self, WalkJob job) {
    {
        Queue& queue = *queues_[self];
        std::lock_guard lock(queue.mutex);
        queue.jobs.push_back(std::move(job));
        queued_.fetch_add(1);  // under the lock, so it never trails the job's removal
    }
    // Either this thread sees the sleeper's count, or the sleeper sees this job before it
    // sleeps (both counters are sequentially consistent); the lock keeps the wake-up from
    // falling between its test and its sleep.
    if (idle_.load() > 0) {
        std::lock_guard lock(waitMutex_);
        wake_.notify_one();
    }
}

std::optional<WalkJob> WorkQueues::take(std::size_t self) {
    const std::size_t count = queues_.size();
    for (;;) {
        if (auto job = popNewest(*queues_[self])) return job;
        for (std::size_t k = 1; k < count; ++k) {
            if (auto job = popOldest(*queues_[(self + k) % count])) return job;
        }
        std::unique_lock lock(waitMutex_);
        if (finished_) return std::nullopt;
        idle_.fetch_add(1);
        wake_.wait(lock, [this] { return finished_ || queued_.load() > 0; });
        idle_.fetch_sub(1);
        if (finished_) return std::nullopt;
    }
}

void WorkQueues::finish() {
    {
        std::lock_guard lock(waitMutex_);
        finished_ = true;
    }
    wake_.notify_all();
}

std::optional<WalkJob> WorkQueues::popNewest(Queue& queue) {
    std::lock_guard lock(queue.mutex);
    if (queue.jobs.empty()) return std::nullopt;
    std::optional<WalkJob> job(std::move(queue.jobs.back()));
    queue.jobs.pop_back();
    queued_.fetch_sub(1);
    return job;
}

std::optional<WalkJob> WorkQueues::popOldest(Queue& queue) {
    std::lock_guard lock(queue.mutex);
    if (queue.jobs.empty()) return std::nullopt;
    std::optional<WalkJob> job(std::move(queue.jobs.front()));
    queue.jobs.pop_front();
    queued_.fetch_sub(1);
    return job;
}
