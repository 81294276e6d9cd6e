#pragma once

// Handshakes with code that waits: whether a thread (of this process or another) is blocked in
// poll, where every wait of the program's files and of the command line's output gives way to a
// stop request, as the kernel reports it. A test sends its stop once the wait has begun, not after
// a guessed time.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace testing_support {

// The calling thread's id, as /proc names it.
inline pid_t thread_id() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Whether thread `tid` of process `pid` is in poll (or ppoll) now.
inline bool in_poll(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(in >> number)) {
        return false;
    }
#ifdef SYS_poll
    if (number == SYS_poll) {
        return true;
    }
#endif
    return number == SYS_ppoll;
}

// Waits until thread `tid` of process `pid` is in poll; false when it is not within `limit` (or
// the process has ended).
inline bool wait_until_in_poll(pid_t pid, pid_t tid, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!in_poll(pid, tid)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // between looks, not a guess
    }
    return true;
}

// How many threads of process `pid` are in poll now.
inline std::size_t threads_in_poll(pid_t pid) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        count += in_poll(pid, static_cast<pid_t>(std::stol(task.path().filename().string()))) ? 1 : 0;
    }
    return count;
}

// The same for a process's main thread.
inline bool wait_until_in_poll(pid_t pid) {
    return wait_until_in_poll(pid, pid);
}

} // namespace testing_support
