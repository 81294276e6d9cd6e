/*
 * Sets up a throwaway PostgreSQL server on first request and hands out URLs of new databases on
 * it. The first call to get() runs start(), which finds the installed programs, makes a temporary
 * folder, then runs initdb and pg_ctl through run(). That folder holds the data, the logs and the
 * socket, and url() points clients to it. The outcome, good or bad, is kept for the rest of the
 * process, and the destructor stops the server before deleting the folder.
 */
#include "postgres_server.h"

#include "session/database.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace session_testing {
namespace {

namespace fs = std::filesystem;

// The newest PostgreSQL's server programs Debian installs.
std::optional<std::string> server_bin() {
    std::vector<fs::path> found;
    std::error_code ec;
    // With `ec` given, a missing folder yields no entries instead of an exception, and the
    // function returns nothing.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "pg_ctl")) {
            found.push_back(entry.path() / "bin");
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    // Versions are compared as numbers, since as text "9" would sort after "15".
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::stoi(a.parent_path().filename().string()) <
               std::stoi(b.parent_path().filename().string());
    });
    return found.back().string();
}

// At most the last 1500 bytes of the file; a file that cannot be opened gives an empty string.
std::string tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 1500 ? all.substr(all.size() - 1500) : all;
}

// Runs `args` (as `user` when given, through setpriv) with its output into `log`; its status.
int run(const std::vector<std::string>& args, const std::optional<std::string>& user,
        const std::string& log) {
    std::vector<std::string> all;
    if (user) {
        // The account must exist, as the result is used unchecked; start() looks "nobody" up
        // before setting `user_`.
        const passwd* account = ::getpwnam(user->c_str());
        all = {"/usr/bin/setpriv", "--reuid=" + std::to_string(account->pw_uid),
               "--regid=" + std::to_string(account->pw_gid), "--clear-groups", "--"};
    }
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before setpriv changes the user, so the log needs no write permission for that
        // user. Appending keeps the output of successive commands together.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::setenv("LC_ALL", "C", 1);
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        // execv needs a null pointer at the end, and it does not search PATH, so the program must
        // be given by its path.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A command killed by a signal gives 128 plus its number, so signal 9 becomes 137; 127 from
    // the child means execv failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

PostgresServer* PostgresServer::get(std::string& why_not) {
    static std::unique_ptr<PostgresServer> server;
    static std::string failure;
    // A recorded failure blocks another attempt, so later tests get the same reason at once.
    if (!server && failure.empty()) {
        std::unique_ptr<PostgresServer> started(new PostgresServer);
        if (const auto why = started->start()) {
            failure = *why;
        } else {
            server = std::move(started);
        }
    }
    why_not = failure;
    return server.get();
}

std::optional<std::string> PostgresServer::start() {
    const auto bin = server_bin();
    if (!bin) {
        return "no PostgreSQL server programs under /usr/lib/postgresql (Debian package postgresql)";
    }
    bin_ = *bin;
    // mkdtemp writes the final name over the X's, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "vantrel-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return "no temporary folder";
    }
    dir_ = pattern;
    // The server refuses to run as root: the tests drop to an unprivileged user for it.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || !fs::exists("/usr/bin/setpriv")) {
            return "running as root, and no user 'nobody' or no setpriv to run the server as another user";
        }
        user_ = "nobody";
        // initdb runs as "nobody" and has to create the data folder in here.
        if (::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            return "cannot give the temporary folder to 'nobody'";
        }
    }
    const std::string log = dir_ + "/setup.log";
    if (run({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "vantrel", "--auth=trust", "-E", "UTF8",
             "--locale=C", "--no-sync"},
            user_, log) != 0) {
        return "initdb failed: " + tail(log);
    }
    // Only the socket in the temporary folder: no TCP port. No fsync: the tests' data need not
    // outlive a power cut.
    if (run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-o",
             "-k " + dir_ + " -c listen_addresses= -F", "start"},
            user_, log) != 0) {
        return "the server did not start: " + tail(log) + tail(dir_ + "/server.log");
    }
    // Set only once pg_ctl has reported success, so the destructor never tries to stop a server
    // that did not start.
    running_ = true;
    return std::nullopt;
}

PostgresServer::~PostgresServer() {
    if (running_) {
        // An immediate stop skips the orderly shutdown, which is fine for data about to be
        // deleted; -w waits until the server is gone.
        run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, user_,
            dir_ + "/setup.log");
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string PostgresServer::url(const std::string& name) const {
    // The host parameter is a folder, which libpq takes as the place of the Unix socket.
    return "postgresql:///" + name + "?host=" + dir_ + "&user=vantrel";
}

std::string PostgresServer::new_database() {
    // The counter makes names unique within this server: session1, session2 and so on. CREATE
    // DATABASE needs an existing connection, hence the "postgres" database that initdb makes.
    const std::string name = "session" + std::to_string(++databases_);
    session::open_postgres(url("postgres"))->execute("CREATE DATABASE " + name);
    return url(name);
}

} // namespace session_testing
