/*
 * Small wrappers over sd_notify, signal and pause for a long-running process.
 */
#include "platform/daemon.h"

#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace brisel::helper::platform {

void notifyReady() { sd_notify(0, "READY=1"); }

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void parkForever() {
    // pause returns once a signal handler has run, hence the loop.
    for (;;) ::pause();
}

}  // namespace brisel::helper::platform
