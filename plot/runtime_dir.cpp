#include "plot/runtime_dir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plot {
namespace {

// The name Qt gives the folder: the user's login name, or the number of a user without one.
std::string user_name(uid_t uid) {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

} // namespace

void provide_runtime_dir() {
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set != nullptr && *set != '\0') {
        return;
    }
    const uid_t uid = geteuid();
    const std::string path = QFile::encodeName(QDir::tempPath()).toStdString() + "/runtime-" + user_name(uid);
    if (::mkdir(path.c_str(), 0700) == 0) {
        // Ours and closed to everyone else from the start; the umask may have taken owner bits.
        ::chmod(path.c_str(), 0700);
    } else if (errno != EEXIST) {
        return;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
        (info.st_mode & 07777) != 0700) {
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
}

} // namespace plot
