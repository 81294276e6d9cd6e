#pragma once

// A private PostgreSQL server for the tests, started and stopped by them: the machine's initdb
// and pg_ctl, run as an unprivileged user (as root: as "nobody"), listening only on a Unix
// socket in a temporary folder. One per test program, started by the first test that asks.

#include <optional>
#include <string>

namespace session_testing {

class PostgresServer {
public:
    // The running server; empty with `why_not` set when it cannot run here (no server programs,
    // no unprivileged user to run them as, initdb or the start failed: its log's end).
    static PostgresServer* get(std::string& why_not);

    // A new, empty database on it, as the program's URL names it.
    std::string new_database();
    // That URL for the database `name`.
    std::string url(const std::string& name) const;

    ~PostgresServer();

private:
    PostgresServer() = default;
    std::optional<std::string> start();

    std::string dir_, bin_;
    std::optional<std::string> user_; // run as this user (when the tests run as root)
    bool running_ = false;
    int databases_ = 0;
};

} // namespace session_testing
