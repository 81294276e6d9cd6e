/*
 * Collects output in a 64 KiB buffer and writes it to a descriptor in small pieces, waiting for
 * room in a way a stop request can end. overflow, xsputn, sync and the destructor all go through
 * drain, the one place that writes. The first failure is kept in error_, after which nothing more
 * is written.
 */
#include "cli/fd_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace cli {
namespace {

constexpr int POLL_MS = 100;
// A pipe that poll says has room takes this much in one write without waiting.
constexpr std::size_t PIECE = PIPE_BUF;

} // namespace

FdOutput::FdOutput(int fd, std::stop_token stop)
    : fd_(fd)
    , stop_(std::move(stop)) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutput::~FdOutput() {
    drain();
}

FdOutput::int_type FdOutput::overflow(int_type c) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize FdOutput::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        // 70000 bytes into an empty buffer copy 65536, drain, then copy the other 4464. A failed
        // drain ends the loop, and the short count tells the caller.
        if (pptr() == epptr() && !drain()) {
            break;
        }
        const auto room = static_cast<std::streamsize>(epptr() - pptr());
        const std::streamsize piece = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<std::size_t>(piece));
        pbump(static_cast<int>(piece));
        done += piece;
    }
    return done;
}

int FdOutput::sync() {
    return drain() ? 0 : -1;
}

bool FdOutput::drain() {
    const char* next = pbase();
    const char* const end = pptr();
    while (error_ == 0 && next < end) {
        pollfd room{fd_, POLLOUT, 0};
        const int ready = ::poll(&room, 1, POLL_MS);
        if (ready < 0 && errno != EINTR) {
            error_ = errno;
        } else if (ready <= 0) {
            // Reached on a timeout and on an interrupted poll. A stop counts only here, so it does
            // not cut off a reader that keeps up.
            if (stop_.stop_requested()) {
                error_ = EINTR; // no room, and nobody wants to wait for it any more
            }
        } else if (const ssize_t written =
                       ::write(fd_, next, std::min(static_cast<std::size_t>(end - next), PIECE));
                   written >= 0) {
            next += written;
        } else if (errno != EINTR && errno != EAGAIN) {
            error_ = errno;
        }
    }
    // Empties the buffer after a failure too: the unsent bytes are dropped, not kept for another
    // try.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    return true;
}

} // namespace cli
