/* A library that, once loaded, leaves a file at $BRISEL_PRELOAD_MARKER: the
   proof that its code ran in a process. */

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMarker(void) {
    const char* marker = getenv("BRISEL_PRELOAD_MARKER");
    if (marker == NULL) return;
    int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
}
