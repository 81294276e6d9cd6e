#pragma once

// Standard output that gives way to a stop request. Its signals are taken by the
// InterruptWatcher, so a write into a pipe whose reader stopped reading would hold the program
// for as long as the reader pleased; here each piece goes out only once poll says there is room
// for it, and while there is none the stop request is looked at every 100 ms.

#include <array>
#include <stop_token>
#include <streambuf>

namespace cli {

class FdOutput : public std::streambuf {
public:
    FdOutput(int fd, std::stop_token stop);
    ~FdOutput() override;
    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Fails (and leaves errno saying why: ENOSPC, EPIPE, or EINTR for a stop) when not every
    // byte got out.
    int sync() override;

private:
    bool drain();

    int fd_;
    std::stop_token stop_;
    std::array<char, 1 << 16> buffer_{};
    int error_ = 0; // the first failure; every later write fails with it
};

} // namespace cli
