#pragma once

// Ctrl-C (SIGINT), SIGTERM, a closed terminal or dropped session (SIGHUP) and SIGQUIT turn into a
// stop request, the same one the window's Stop button makes, so the run resets the board and
// releases the port before the program exits; left to their default, SIGHUP and SIGQUIT would end
// the program with the DAC still at its last set-point.

#include <atomic>
#include <stop_token>
#include <thread>

namespace cli {

class InterruptWatcher {
public:
    // Blocks those signals in the calling thread (and the threads it starts afterwards) and
    // waits for them on a thread of its own. Create it before any other thread.
    InterruptWatcher();
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    std::stop_token token() const { return stop_.get_token(); }
    bool interrupted() const { return stop_.stop_requested(); }
    // The first of those signals that arrived; 0 before any.
    int signal() const { return signal_.load(); }

private:
    std::stop_source stop_;
    std::atomic<int> signal_{0};
    std::jthread waiter_;
};

} // namespace cli
