/*
 * Blocks the stop signals and takes them on a thread of its own, which records the first one and
 * then requests a stop through stop_.
 */
#include "cli/interrupt.h"

#include <csignal>
#include <ctime>

#include <pthread.h>

namespace cli {
namespace {

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

} // namespace

InterruptWatcher::InterruptWatcher() {
    const sigset_t set = stop_signals();
    // Must come before the thread starts: the thread inherits this mask, and sigtimedwait needs
    // the signals blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::jthread([this, set](std::stop_token done) {
        // Wake now and then to notice that the program no longer needs watching.
        const timespec tick{0, 100'000'000};
        while (!done.stop_requested()) {
            if (const int caught = sigtimedwait(&set, nullptr, &tick); caught > 0) {
                int none = 0;
                // Stored before the stop is requested, so whoever sees the stop finds the signal;
                // a later signal fails the exchange and leaves the first in place.
                signal_.compare_exchange_strong(none, caught);
                stop_.request_stop();
            }
        }
    });
}

InterruptWatcher::~InterruptWatcher() {
    waiter_.request_stop();
    waiter_.join();
}

} // namespace cli
