// vantrel-cli waiting on a file that has no partner — a FIFO nobody writes into or reads,
// standard output nobody reads — busy reading a large file or fitting a model card: each of the
// four stop signals ends it within a second, with 128 + the signal, and leaves no file
// half-written behind. The real program, since the signals are its own; each signal is sent once
// the program is seen where it should find it.

#include "cli/app.h"
#include "support/file_bytes.h"
#include "support/waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stop ends a card's fit at its next evaluation; under the sanitizers one evaluation of a long
// curve takes seconds.
#if defined(__SANITIZE_ADDRESS__)
constexpr double FIT_STOP_LIMIT_S = 20.0;
#else
constexpr double FIT_STOP_LIMIT_S = 1.0;
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CliStop : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrel-cli-stop-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string read(const std::string& name) const { return testing_support::file_bytes(dir_ / name); }

    // Starts the program with `args`; standard error into the file "err", standard output into
    // `out` (a file "out" when -1).
    pid_t start(const std::vector<std::string>& args, int out = -1) const {
        const std::string err = path("err"), out_file = path("out");
        std::vector<std::string> all{VANTREL_CLI_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        // What an earlier program said is gone before this one starts, so no look at them mistakes
        // it for this one's.
        fs::remove(err);
        fs::remove(out_file);
        const pid_t pid = ::fork();
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int o = out >= 0 ? out : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(e, STDERR_FILENO);
            ::dup2(o, STDOUT_FILENO);
            std::vector<char*> argv;
            for (std::string& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Where the stop should find the program.
    using Ready = std::function<bool(pid_t)>;
    // Waiting in poll: for a FIFO's partner, or for room in standard output.
    static bool waiting(pid_t pid) { return testing_support::in_poll(pid, pid); }
    // Ended already (a zombie): it will never be ready.
    static bool ended(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string number, name, state;
        return !(stat >> number >> name >> state) || state == "Z";
    }

    // Sends `signal` once `ready` says the program is where the stop should find it; its exit
    // status (128 + a signal that killed it) and the seconds it took to end after the signal.
    static std::pair<int, double> stop(pid_t pid, int signal, const Ready& ready = waiting) {
        const auto limit = Clock::now() + 20s;
        while (!ready(pid) && !ended(pid)) {
            if (Clock::now() > limit) {
                ADD_FAILURE() << "the program never got there";
                break;
            }
            std::this_thread::sleep_for(1ms); // between looks
        }
        const auto sent = Clock::now();
        ::kill(pid, signal);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() - sent > 10s) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), took};
    }

    // Temporary files the writer would have left: names it gives them start with ".vantrel-".
    std::size_t leftovers() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            count += entry.path().filename().string().starts_with(".vantrel-") ? 1 : 0;
        }
        return count;
    }

    fs::path dir_;
};

std::vector<std::string> va(std::vector<std::string> extra) {
    std::vector<std::string> args{"va",      "--simulate", "--port", "sim:diode", "--resistor", "100",
                                  "--start", "0",          "--stop", "300",       "--step",     "10"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST_F(CliStop, EachStopSignalEndsAWaitForAFifoWithNoPartner) {
    for (const char* fifo : {"fifo", "fifo.png", "fifo.lib"}) {
        ASSERT_EQ(::mkfifo(path(fifo).c_str(), 0600), 0);
    }
    std::ofstream(path("curve.csv")) << "1.0,2.0\r\n0.5,0.25\r\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int signal;
        const char* fifo;
    } cases[] = {
        {"analyse reading it", {"analyse", path("fifo"), "--measurement", "va"}, SIGINT, "fifo"},
        {"the reference read from it", va({"--reference", path("fifo")}), SIGTERM, "fifo"},
        {"the CSV written into it", va({"--output", path("fifo")}), SIGHUP, "fifo"},
        {"the report written into it", va({"--output", path("kept.csv"), "--report", path("fifo")}), SIGQUIT,
         "fifo"},
        {"analyse's report written into it",
         {"analyse", path("curve.csv"), "--measurement", "va", "--report", path("fifo")},
         SIGTERM,
         "fifo"},
        {"the plot drawn into it", va({"--output", path("kept.csv"), "--plot", path("fifo.png")}), SIGINT,
         "fifo.png"},
        {"analyse's plot drawn into it",
         {"analyse", path("curve.csv"), "--measurement", "va", "--plot", path("fifo.png")},
         SIGQUIT,
         "fifo.png"},
        {"the model card written into it", va({"--output", path("kept.csv"), "--spice", path("fifo.lib")}),
         SIGTERM, "fifo.lib"},
        {"the model card written into it, Ctrl-C",
         va({"--output", path("kept.csv"), "--spice", path("fifo.lib")}), SIGINT, "fifo.lib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [status, took] = stop(start(c.args), c.signal);
        EXPECT_EQ(status, 128 + c.signal) << read("err");
        EXPECT_LT(took, 1.0);
        const std::string said = std::string("vantrel-cli: Stopped: ") + c.fifo +
                                 (std::string(c.what).starts_with("analyse reading") ||
                                          std::string(c.what).starts_with("the reference")
                                      ? " was not read"
                                      : " was not written");
        EXPECT_NE(read("err").find(said), std::string::npos) << read("err");
        EXPECT_TRUE(fs::is_fifo(path(c.fifo)));
        EXPECT_EQ(leftovers(), 0u);
    }
    EXPECT_TRUE(fs::is_regular_file(path("kept.csv"))) << "written whole before the report waited";
}

// A model card's fit takes seconds on many points: a stop signal ends it, within a second, and
// no card is written (the table, printed before, stays).
TEST_F(CliStop, EachStopSignalEndsAModelCardsFit) {
    int made = -1;
    ::waitpid(start({"va", "--simulate", "--port", "sim:diode", "--resistor", "100", "--start", "0", "--stop",
                     "3300", "--step", "1", "--output", path("one.csv")}),
              &made, 0);
    ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << read("err");
    {
        std::ofstream many(path("many.csv"), std::ios::binary);
        for (int i = 0; i < 30; ++i) {
            many << read("one.csv");
        }
    }
    // The fit begins once the table is out.
    const Ready fitting = [this](pid_t) { return read("out").find("curve 30") != std::string::npos; };
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const auto [status, took] = stop(start({"analyse", path("many.csv"), "--measurement", "va",
                                                "--resistor", "100", "--spice", path("card.lib")}),
                                         signal, fitting);
        EXPECT_EQ(status, 128 + signal) << read("err");
        EXPECT_LT(took, FIT_STOP_LIMIT_S);
        EXPECT_NE(read("err").find("vantrel-cli: Stopped: no model card was fitted or written"),
                  std::string::npos)
            << read("err");
        EXPECT_FALSE(fs::exists(path("card.lib")));
        EXPECT_EQ(leftovers(), 0u);
    }
}

// A pipe whose reader stopped reading: the table goes out as far as the pipe takes it, then the
// program waits only until a signal.
TEST_F(CliStop, AStopSignalEndsAWaitForStandardOutputNobodyReads) {
    std::string text = R"({"measurement": "va", "curves": [)";
    for (int i = 0; i < 5000; ++i) {
        text += i ? R"(,{"x":[],"y":[]})" : R"({"x":[],"y":[]})";
    }
    std::ofstream(path("many.json")) << text << "]}\n";
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t pid = start({"analyse", path("many.json")}, pipe[1]);
    ::close(pipe[1]);
    const auto [status, took] = stop(pid, SIGTERM);
    ::close(pipe[0]);
    EXPECT_EQ(status, 128 + SIGTERM) << read("err");
    EXPECT_LT(took, 1.0);
}

// 64 MiB of the shortest values takes seconds to read and parse; a Ctrl-C meanwhile ends it
// there, not after the table.
TEST_F(CliStop, AStopSignalEndsTheReadingOfALargeFile) {
    std::string row = "1";
    for (int i = 1; i < 1'000'000; ++i) {
        row += ",1";
    }
    row += "\r\n";
    {
        std::ofstream csv(path("large.csv"), std::ios::binary);
        for (int curve = 0; curve < 16; ++curve) {
            csv << row << row;
        }
    }
    // Once it has read a MiB of the file, it reads or parses the rest for seconds.
    const Ready reading = [](pid_t pid) {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        std::string key;
        long long bytes = 0;
        while (io >> key >> bytes) {
            if (key == "rchar:") {
                return bytes >= (1 << 20);
            }
        }
        return false;
    };
    const auto [status, took] =
        stop(start({"analyse", path("large.csv"), "--measurement", "va"}), SIGINT, reading);
    EXPECT_EQ(status, 128 + SIGINT) << read("err");
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(read("out"), "");
}

} // namespace
