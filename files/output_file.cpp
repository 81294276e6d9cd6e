#include "files/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

std::string reason(int error) {
    return std::strerror(error);
}

// Writes all of `content` to `fd`; the errno of the first failure, or 0.
int write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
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

// FIFOs, terminals and devices keep their node: the bytes go straight into them.
std::optional<std::string> write_in_place(const std::string& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return reason(errno);
    }
    const int error = write_all(fd, content);
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (error != 0 || closed != 0) {
        return reason(error != 0 ? error : closed);
    }
    return std::nullopt;
}

// A regular file is replaced whole or not at all: the new content goes to a temporary file in the
// same directory, reaches the disk, and only then takes the name.
// `mode` empty: a new file, whose permissions follow the user's umask as any new file's would.
std::optional<std::string> replace_atomically(const std::string& path, std::string_view content,
                                              std::optional<mode_t> mode) {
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
    int error = write_all(fd, content);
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
        return reason(error);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> write_output_file(const std::string& given, std::string_view content) {
    if (given.empty()) {
        return "no file name given";
    }
    // A link is followed: the file it points at is replaced, the link stays.
    std::string path = given;
    struct stat info {};
    if (::lstat(given.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(given.c_str(), resolved) != nullptr) {
            path = resolved;
        }
    }
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return "is a directory";
        }
        if (!S_ISREG(info.st_mode)) {
            return write_in_place(path, content);
        }
        return replace_atomically(path, content, static_cast<mode_t>(info.st_mode & 07777));
    }
    if (errno != ENOENT) {
        return reason(errno);
    }
    return replace_atomically(path, content, std::nullopt);
}

bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Both exist: the same device and inode, which hard links share.
    if (fs::equivalent(a, b, error)) {
        return true;
    }
    const fs::path x = fs::weakly_canonical(a, error);
    const fs::path y = error ? fs::path() : fs::weakly_canonical(b, error);
    return error ? a == b : x == y;
}

} // namespace files
