/*
 * Wraps pthread attribute setup and thread creation in one call that answers 0 or the first error
 * number instead of throwing.
 */
#include "detached_thread.h"

#include <pthread.h>

namespace detached_thread_detail {

int createDetachedThread(void* (*start)(void*), void* argument, std::size_t stackSize) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) return error;
    int error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (error == 0) error = pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attributes, start, argument);
    // Reached after a failed step too, so initialised attributes are always released.
    pthread_attr_destroy(&attributes);
    return error;
}

}  // namespace detached_thread_detail
