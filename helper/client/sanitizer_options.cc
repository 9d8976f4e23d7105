// Linked into the client in sanitizer builds only. Run set-group-ID by an
// unprivileged user, the client runs in secure-execution mode and is not
// dumpable: the leak checker can neither stop its threads nor read its options
// from /proc/self/environ, and it would end every such run with a fatal error.
// Leak checking stays on for every other run.

#include <sys/auxv.h>

// Called while the sanitizer runtime starts, before it intercepts anything,
// so it must not be instrumented; getauxval is safe that early.
extern "C" __attribute__((no_sanitize("address", "undefined"), visibility("default"))) const char*
__lsan_default_options() {
    return getauxval(AT_SECURE) != 0 ? "detect_leaks=0" : "";
}
