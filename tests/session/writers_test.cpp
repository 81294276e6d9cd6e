// Programs adding parts to one session: one killed half-way through a part leaves the database
// whole and the part out; two at once both land, each part numbered once. Real processes on a
// real SQLite file and a real PostgreSQL server.

#include "store_fixture.h"

#include <gmock/gmock.h>

#include <csignal>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace session_testing;
using session::Access;
using session::Session;

// Runs `body` in a child process, which ends with status 0 when it returns and 1 when it throws.
template <typename Body> pid_t child(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        try {
            body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child: %s\n", error.what());
            status = 1;
        }
        ::_exit(status); // no test framework, no static destructors in the child
    }
    return pid;
}

int status_of(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
    void signal() const { EXPECT_EQ(::write(write, "x", 1), 1); }
    bool wait() const {
        char c;
        return ::read(read, &c, 1) == 1;
    }
};

using SessionWriters = StoreTest;

TEST_P(SessionWriters, AProgramKilledInsideAPartsTransactionAddsNothing) {
    Session(location_, Access::Write).add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", 300}}));
    Pipe inside, never;
    const pid_t pid = child([&] {
        Session s(location_, Access::Write);
        s.add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", 301}, {"h11", 2000}}), [&] {
            inside.signal();
            never.wait(); // held here, inside the transaction, until killed
        });
    });
    ASSERT_TRUE(inside.wait());
    ::kill(pid, SIGKILL);
    EXPECT_EQ(status_of(pid), 128 + SIGKILL);

    Session s(location_, Access::Write);
    auto& db = s.database();
    if (GetParam() == Kind::SQLite) {
        EXPECT_EQ(session::text(db.query("PRAGMA integrity_check").at(0).at(0)), "ok");
    }
    EXPECT_EQ(session::whole(db.query("SELECT COUNT(*) FROM part").at(0).at(0)), 1);
    EXPECT_EQ(session::whole(db.query("SELECT COUNT(*) FROM part_parameter").at(0).at(0)), 1);
    // The writer's lock went with it, and so did the number it was about to take.
    EXPECT_EQ(s.add_part("npn-beta", npn_settings(), part("Q{n}", {{"beta", 302}})).id, "Q2");
}

TEST_P(SessionWriters, TwoProgramsAddingPartsAtOnceBothLand) {
    constexpr int PARTS = 25;
    Pipe ready, go;
    std::vector<pid_t> writers;
    for (const char* port : {"bench-1", "bench-2"}) {
        writers.push_back(child([&, port] {
            Session s(location_, Access::Write);
            ready.signal();
            go.wait();
            for (int i = 0; i < PARTS; ++i) {
                session::NewPart p = part("Q{n}", {{"beta", 300.0 + i}});
                p.port = port;
                s.add_part("npn-beta", npn_settings(), p);
            }
        }));
    }
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(ready.wait());
    go.signal();
    go.signal();
    for (pid_t pid : writers) {
        EXPECT_EQ(status_of(pid), 0);
    }

    Session s(location_, Access::Read);
    std::set<std::string> names;
    std::map<std::string, int> per_bench;
    for (const session::Part& p : s.parts()) {
        names.insert(p.id);
        ++per_bench[p.port];
    }
    EXPECT_EQ(names.size(), 2u * PARTS);
    EXPECT_TRUE(names.count("Q1") && names.count("Q50"));
    EXPECT_EQ(per_bench["bench-1"], PARTS);
    EXPECT_EQ(per_bench["bench-2"], PARTS);
    EXPECT_EQ(s.summary().parameters.at(0).available, 2u * PARTS);
}

INSTANTIATE_TEST_SUITE_P(Databases, SessionWriters, testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         kind_name);

} // namespace
