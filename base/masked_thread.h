// Starting a thread of the program's own (a reading, searching or writing thread): it takes no
// signal but those named, so that the stop signals always reach the calling thread, which acts on
// them; and a thread the system will not start is a result, not an exception.
#pragma once

#include <csignal>
#include <exception>
#include <initializer_list>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace kesto {

// A thread the run cannot do without could not be started (the system's limit on threads, or no
// memory for its stack): the batch mode says "cannot start a thread".
struct ThreadNotStarted : std::exception {
    const char* what() const noexcept override { return "cannot start a thread"; }
};

// Starts `body` on `thread` with every signal blocked but `kept`; false when the system will not
// start it (EAGAIN, or no memory for it). The calling thread's mask is as it was either way.
template <typename Body>
bool startMaskedThread(std::thread& thread, Body&& body, std::initializer_list<int> kept = {}) {
    sigset_t blocked, previous;
    sigfillset(&blocked);
    for (int signal : kept) sigdelset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    bool started = true;
    try {
        thread = std::thread(std::forward<Body>(body));
    } catch (const std::system_error&) {
        started = false;
    } catch (const std::bad_alloc&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace kesto
