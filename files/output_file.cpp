#include "files/output_file.h"

#include "files/errors.h"
#include "files/read_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

// How often a wait for a FIFO's reader, or for room in it, looks at the stop request.
constexpr int POLL_MS = 100;
// Bytes handed to one write.
constexpr std::size_t PIECE = 1u << 20;
// write_all's answer when the stop request ended it.
constexpr int STOPPED = -1;

std::string reason(int error) {
    return std::strerror(error);
}

[[noreturn]] void stopped(const std::string& path) {
    throw Stopped(file_name(path) + " was not written");
}

// While it lives, SIGPIPE is held back from this thread, and one that its writes raised is taken
// away again: a FIFO whose reader went away is an error ("Broken pipe") to report, not the end of
// the program.
class NoBrokenPipeSignal {
public:
    NoBrokenPipeSignal() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~NoBrokenPipeSignal() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    sigset_t pipe_{}, old_{};
    bool was_pending_ = false;
};

// Writes all of `content` to `fd`, which may be non-blocking; the errno of the first failure,
// STOPPED when it would have to wait for room once a stop was requested, or 0. Bytes that can go
// out still do: a stop ends the waiting, not the writing.
int write_all(int fd, std::string_view content, const std::stop_token& stop) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), std::min(content.size(), PIECE));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                if (stop.stop_requested()) {
                    return STOPPED;
                }
                pollfd room{fd, POLLOUT, 0};
                ::poll(&room, 1, POLL_MS);
                continue;
            }
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a chain of symbolic links leads, followed even when its last name does not exist yet;
// `given` itself when it is no link. Empty, with errno set, for a chain that does not end.
std::optional<std::string> link_target(const std::string& given) {
    std::string path = given;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
            return path;
        }
        const std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : directory_of(path) + "/" + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

// FIFOs, terminals and devices keep their node: the bytes go straight into them. Opened without
// blocking, so that a FIFO nobody reads yet is waited for in steps that look at the stop request.
std::optional<std::string> write_in_place(const std::string& path, std::string_view content, bool fifo,
                                          const std::stop_token& stop) {
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            break;
        }
        if (errno == ENXIO && fifo) { // no reader yet
            if (stop.stop_requested()) {
                stopped(path);
            }
            ::poll(nullptr, 0, POLL_MS);
            continue;
        }
        if (errno != EINTR) {
            return reason(errno);
        }
    }
    int error = 0;
    {
        const NoBrokenPipeSignal quiet;
        error = write_all(fd, content, stop);
    }
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (error == STOPPED) {
        stopped(path);
    }
    if (error != 0 || closed != 0) {
        return reason(error != 0 ? error : closed);
    }
    return std::nullopt;
}

// A regular file is replaced whole or not at all: the new content goes to a temporary file in the
// same directory, reaches the disk, and only then takes the name.
// `mode` empty: a new file, whose permissions follow the user's umask as any new file's would.
std::optional<std::string> replace_atomically(const std::string& path, std::string_view content,
                                              std::optional<mode_t> mode, const std::stop_token& stop) {
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = directory_of(path) + "/.vantrel-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter++) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return reason(errno);
        }
    }
    if (fd < 0) {
        return reason(EEXIST);
    }
    int error = write_all(fd, content, stop);
    if (error == 0 && mode && ::fchmod(fd, *mode) != 0) {
        error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        if (error == STOPPED) {
            stopped(path);
        }
        return reason(error);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> write_output_file(const std::string& given, std::string_view content,
                                             const std::stop_token& stop) {
    if (given.empty()) {
        return "no file name given";
    }
    // A link is followed, to a file that may not exist yet: that file is written, the link stays.
    const std::optional<std::string> target = link_target(given);
    if (!target) {
        return reason(errno);
    }
    const std::string& path = *target;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return "is a directory";
        }
        if (!S_ISREG(info.st_mode)) {
            return write_in_place(path, content, S_ISFIFO(info.st_mode), stop);
        }
        return replace_atomically(path, content, static_cast<mode_t>(info.st_mode & 07777), stop);
    }
    if (errno != ENOENT) {
        return reason(errno);
    }
    return replace_atomically(path, content, std::nullopt, stop);
}

std::optional<std::string> final_target(const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path path = fs::absolute(given, error);
    for (int hops = 0; !error; ++hops) {
        // Every link of the part that exists is followed here; a link at the end that points at
        // nothing yet is not, as it names no file.
        path = fs::weakly_canonical(path, error);
        struct stat info {};
        if (error || ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (hops == 40 || length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
            errno = hops == 40 ? ELOOP : length < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        const fs::path next(std::string(target, static_cast<std::size_t>(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    if (error) {
        errno = error.value();
        return std::nullopt;
    }
    return path.string();
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    // Both exist: the same device and inode, which hard links share.
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    // A name that does not exist yet, or a link to one: where the writer would put it.
    const std::optional<std::string> x = final_target(a), y = final_target(b);
    return x && y ? *x == *y : a == b;
}

std::optional<std::string> not_writable(const std::string& path) {
    if (path.empty()) {
        return "no file name given";
    }
    const std::optional<std::string> target = final_target(path);
    if (!target) {
        return reason(errno);
    }
    struct stat info {};
    if (::stat(target->c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return "is a directory";
        }
        // FIFOs, terminals and devices are written in place.
        if (!S_ISREG(info.st_mode)) {
            return ::access(target->c_str(), W_OK) == 0 ? std::nullopt : std::optional(reason(errno));
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return reason(errno);
    }
    const std::string folder = directory_of(*target);
    if (::stat(folder.c_str(), &info) != 0) {
        return errno == ENOENT ? "the folder " + folder + " does not exist" : folder + ": " + reason(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return folder + " is not a folder";
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "the folder " + folder + " cannot be written to (" + reason(errno) + ")";
    }
    return std::nullopt;
}

} // namespace files
