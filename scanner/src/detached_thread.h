#pragma once

#include <cstddef>
#include <memory>
#include <system_error>

// Starts body on a newly started, detached thread with the given stack size; its end can only
// be observed through what body itself publishes. Throws std::system_error when the system
// refuses the thread, and body is then destroyed unrun.
template <class Body>
void startDetachedThread(Body body, std::size_t stackSize);

namespace detached_thread_detail {

int createDetachedThread(void* (*start)(void*), void* argument, std::size_t stackSize);

template <class Body>
void* run(void* argument) {
    std::unique_ptr<Body> body(static_cast<Body*>(argument));
    (*body)();
    return nullptr;
}

}  // namespace detached_thread_detail

template <class Body>
void startDetachedThread(Body body, std::size_t stackSize) {
    auto owned = std::make_unique<Body>(std::move(body));
    int error =
        detached_thread_detail::createDetachedThread(&detached_thread_detail::run<Body>, owned.get(), stackSize);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    owned.release();  // the new thread owns it now
}
