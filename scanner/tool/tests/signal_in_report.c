/* Preloaded into tarvo by a test: a signal comes while the report is being made. The report
   asks for the host's name once the scan is over; then SIGTERM goes to the process, and the
   call returns only after tarvo's waiting thread has cancelled the token with it, so what is
   left of the report is made with the token cancelled. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tarvo.h"

static atomic_bool tokenCancelled;

void cancelToken(CancellationToken* token) {
    void (*library)(CancellationToken*) = NULL;
    void* const symbol = dlsym(RTLD_NEXT, "cancelToken");
    memcpy(&library, &symbol, sizeof library);  // ISO C has no cast from data to function pointers
    if (library != NULL) library(token);
    atomic_store(&tokenCancelled, true);
}

int gethostname(char* name, size_t length) {
    kill(getpid(), SIGTERM);
    const struct timespec pause = {0, 1000000};
    for (int waited = 0; waited < 10000 && !atomic_load(&tokenCancelled); ++waited) nanosleep(&pause, NULL);
    snprintf(name, length, "%s", "signalled");
    return 0;
}
