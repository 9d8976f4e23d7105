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

ScanInterrupt::ScanInterrupt(CancellationToken* token) {
    sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([token, set] {
        int signal = 0;
        while (sigwait(&set, &signal) == 0) {
            if (signal == SIGUSR1) return;
            cancelToken(token);
        }
    });
}

ScanInterrupt::~ScanInterrupt() {
    pthread_kill(waiter_.native_handle(), SIGUSR1);
    waiter_.join();
    sigset_t set = watchedSignals();
    sigdelset(&set, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
