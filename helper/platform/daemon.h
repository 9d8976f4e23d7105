#pragma once

namespace brisel::helper::platform {

// Tells the service manager, if one started the process, that it is ready.
void notifyReady();

// Sets the process up for a daemon that talks over sockets: a peer that goes
// away must not kill it with SIGPIPE.
void ignoreBrokenPipes();

// Parks the calling thread for good; the rest of the process keeps running.
[[noreturn]] void parkForever();

}  // namespace brisel::helper::platform
