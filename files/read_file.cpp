#include "files/read_file.h"

#include "files/errors.h"
#include "files/text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

// How often a wait for a FIFO's writer or a device's bytes looks at the stop request.
constexpr int POLL_MS = 100;
// A regular file is read in pieces of this size, the stop request looked at between them.
constexpr std::size_t PIECE = 4u << 20;

std::string mebibytes(std::uintmax_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

std::string too_big(std::uintmax_t bytes) {
    return "too large (" + mebibytes(bytes) + "; at most " + mebibytes(MAX_FILE_BYTES) + " are read)";
}

// A pipe or device that goes on: only that it is longer is known.
std::string goes_on() {
    return "too large (more than " + mebibytes(MAX_FILE_BYTES) + "; at most " + mebibytes(MAX_FILE_BYTES) +
           " are read)";
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string read_text_file(const std::string& path, const std::stop_token& stop) {
    const auto fail = [&path](const std::string& why) { return ReadError(path + ": " + why); };
    // Without O_NONBLOCK, opening a FIFO waits for a writer and a serial device for its carrier,
    // deaf to any stop request; with it, every wait below is a poll that looks at the request.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        throw fail(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw fail(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw fail("is a directory");
    }
    const bool regular = S_ISREG(info.st_mode);
    if (regular && static_cast<std::uintmax_t>(info.st_size) > MAX_FILE_BYTES) {
        throw fail(too_big(static_cast<std::uintmax_t>(info.st_size)));
    }

    // A regular file gets a string of its size (and one byte more, to notice it growing); a pipe
    // or device grows its string as bytes come.
    std::string content(regular ? static_cast<std::size_t>(info.st_size) + 1 : std::size_t{1} << 16, '\0');
    std::size_t size = 0;
    for (;;) {
        if (stop.stop_requested()) {
            throw Stopped(file_name(path) + " was not read");
        }
        if (!regular) {
            pollfd waiting{fd.get(), POLLIN, 0};
            const int ready = ::poll(&waiting, 1, POLL_MS);
            if (ready < 0 && errno != EINTR) {
                throw fail(std::strerror(errno));
            }
            if (ready <= 0) {
                continue; // no writer yet, or nothing sent: look at the stop request again
            }
        }
        if (size == content.size()) {
            if (content.size() > MAX_FILE_BYTES) {
                throw fail(goes_on());
            }
            content.resize(std::min<std::size_t>(2 * content.size(), MAX_FILE_BYTES + 1));
        }
        const std::size_t room = std::min(content.size() - size, regular ? PIECE : content.size() - size);
        const ssize_t got = ::read(fd.get(), content.data() + size, room);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            throw fail("could not be read (" + std::string(std::strerror(errno)) + ")");
        }
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
        if (size > MAX_FILE_BYTES) {
            throw fail(goes_on());
        }
    }
    content.resize(size);
    return content;
}

std::string file_name(const std::string& path) {
    return printable(std::filesystem::path(path).filename().string());
}

} // namespace files
