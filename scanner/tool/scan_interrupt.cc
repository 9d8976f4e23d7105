/*
 * Blocks the watched signals, then lets one thread collect them with sigwait and cancel the token;
 * the destructor ends that thread and unblocks SIGINT and SIGTERM.
 */
#include "scan_interrupt.h"

#include <pthread.h>
#include <signal.h>

namespace {

// SIGUSR1 is only ever sent by the destructor, to release the waiting thread.
sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

ScanInterrupt::ScanInterrupt(CancellationToken* token, std::function<void()> abandon) : abandon_(std::move(abandon)) {
    sigset_t set = watchedSignals();
    // Must come before the thread starts, as a new thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([this, token] { watch(token); });
}

void ScanInterrupt::watch(CancellationToken* token) {
    const sigset_t set = watchedSignals();
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
        if (signal == SIGUSR1) return;
        cancelToken(token);
        if (!abandon_) continue;
        std::unique_lock lock(mutex_);
        if (!over_.wait_for(lock, kGrace, [this] { return isOver_; })) abandon_();
    }
}

ScanInterrupt::~ScanInterrupt() {
    {
        std::lock_guard lock(mutex_);
        isOver_ = true;
    }
    over_.notify_all();
    // If watch was in its grace wait, it loops back to sigwait and finds this signal pending,
    // since it is blocked there.
    pthread_kill(waiter_.native_handle(), SIGUSR1);
    waiter_.join();
    sigset_t set = watchedSignals();
    sigdelset(&set, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
