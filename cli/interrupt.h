#pragma once

// Ctrl-C (SIGINT) and SIGTERM turn into a stop request, the same one the window's Stop button
// makes, so the run resets the board and releases the port before the program exits.

#include <atomic>
#include <stop_token>
#include <thread>

namespace cli {

class InterruptWatcher {
public:
    // Blocks SIGINT and SIGTERM in the calling thread (and the threads it starts afterwards) and
    // waits for them on a thread of its own. Create it before any other thread.
    InterruptWatcher();
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    std::stop_token token() const { return stop_.get_token(); }
    bool interrupted() const { return stop_.stop_requested(); }

private:
    std::stop_source stop_;
    std::jthread waiter_;
};

} // namespace cli
