// Where vantrel-cli's results go: a stream or a file that cannot take every byte is a failure
// (exit 7), never a success; FIFOs and devices are written straight; paths that could never be
// written as asked are refused before the board is touched; a run whose readings fell out of
// step writes nothing.

#include "cli/app.h"
#include "sim/sim.h"
#include "support/file_bytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using testing_support::file_bytes;

// A stream whose disk is full: every byte is refused with ENOSPC.
class FullDisk : public std::streambuf {
protected:
    int overflow(int) override {
        errno = ENOSPC;
        return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override {
        errno = ENOSPC;
        return 0;
    }
};

struct Result {
    int code;
    std::string out, err;
    int opened = 0; // ports opened
    std::vector<std::string> plots;
};

struct Run {
    std::streambuf* out = nullptr; // standard output; a string when empty
    bool plot_fails = false;
    sim::Faults faults{};
};

Result run_cli(const std::vector<std::string>& args, const Run& how = {}) {
    std::ostringstream text, err;
    std::ostream file_out(how.out);
    Result r{};
    cli::Environment env{how.out ? file_out : text, err, false, {}, {}, {}};
    env.open = [&r, faults = how.faults](const std::string& port) {
        ++r.opened;
        return sim::open_simulated_link(port, faults);
    };
    env.plot = [&r, &how](const std::string& path, auto&&...) {
        r.plots.push_back(path);
        return !how.plot_fails;
    };
    r.code = cli::run(args, env);
    r.out = text.str();
    r.err = err.str();
    return r;
}

std::vector<std::string> va(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"va", "--port", "sim:diode", "--resistor", "100", "--start",
                                  "0",  "--stop", "300",       "--step",     "10"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

class CliOutputTest : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vantrel-cli-output-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string in_dir(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(CliOutputTest, AFullDiskOnStandardOutputIsExit7ForCurvesValuesTablesAndLists) {
    std::ofstream(in_dir("curve.csv")) << "1.0,2.0\r\n0.5,0.25\r\n";
    const std::vector<std::string> cases[] = {
        va(),
        va({"--output", in_dir("out.csv"), "--report", "-"}),
        {"analyse", in_dir("curve.csv"), "--measurement", "va"},
        {"ports", "--simulate"},
        {"va", "--help"},
        {"npn-beta", "--port", "sim:npn", "--base-resistor", "10000", "--collector-resistor", "100",
         "--base-current", "0.02"},
        {"npn-h11", "--port", "sim:npn", "--base-resistor", "10000", "--collector-resistor", "100", "--start",
         "0.01", "--stop", "0.02"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        FullDisk full;
        const Result r = run_cli(args, {.out = &full});
        EXPECT_EQ(r.code, cli::EXIT_OUTPUT_FAILED);
        EXPECT_NE(r.err.find("Could not write to standard output!"), std::string::npos) << r.err;
    }
}

// The real program's standard output, a full device: the stream is checked after flushing.
TEST_F(CliOutputTest, TheProgramWritingIntoDevFullExits7) {
    std::ofstream(in_dir("curve.csv")) << "1.0,2.0\r\n0.5,0.25\r\n";
    for (const std::string& args :
         {std::string("va --simulate --port sim:diode --resistor 100 --start 0 --stop 300 --step 10"),
          "va --simulate --port sim:diode --resistor 100 --start 0 --stop 300 --step 10 --output " +
              in_dir("out.csv") + " --report -",
          "analyse " + in_dir("curve.csv") + " --measurement va"}) {
        SCOPED_TRACE(args);
        const std::string command =
            std::string(VANTREL_CLI_PROGRAM) + " " + args + " > /dev/full 2> " + in_dir("err");
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), cli::EXIT_OUTPUT_FAILED);
        EXPECT_NE(
            file_bytes(dir / "err").find("Could not write to standard output! (No space left on device)"),
            std::string::npos)
            << file_bytes(dir / "err");
    }
}

// The command line never shows a window: a figure is drawn off screen whatever the display says,
// also when DISPLAY names one that no server answers.
TEST_F(CliOutputTest, APlotIsDrawnOffScreenWhateverTheDisplay) {
    for (const std::string& environment :
         {std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"),
          std::string("env DISPLAY=:12345"), std::string("env DISPLAY=:12345 QT_QPA_PLATFORM=xcb")}) {
        SCOPED_TRACE(environment);
        fs::remove(dir / "curve.png");
        const std::string command = environment + " " + VANTREL_CLI_PROGRAM +
                                    " va --simulate --port sim:diode --resistor 100 --start 0 --stop 300 "
                                    "--step 10 --output " +
                                    in_dir("curve.csv") + " --plot " + in_dir("curve.png") + " 2> " +
                                    in_dir("err");
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << file_bytes(dir / "err");
        EXPECT_EQ(WEXITSTATUS(status), cli::EXIT_OK) << file_bytes(dir / "err");
        EXPECT_TRUE(file_bytes(dir / "curve.png").starts_with("\x89PNG"));
    }
}

// Each of these is refused before a port is opened: no measurement is wasted on an output that
// could never be written as asked.
TEST_F(CliOutputTest, OutputPathsThatCannotBeWrittenAsAskedAreRefusedBeforeMeasuring) {
    fs::create_directories(dir / "folder");
    std::ofstream(in_dir("c.csv")) << "";
    fs::create_symlink("nowhere/m.lib", dir / "lost.lib");
    fs::create_symlink("r4.json", dir / "l4.csv");
    const struct {
        const char* what;
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {"plot of an unknown kind",
         {"--plot", in_dir("curve.txt")},
         "does not end in .png, .jpg, .jpeg or .pdf"},
        {"plot without a kind", {"--plot", in_dir("curve")}, "does not end in .png"},
        {"output into a directory", {"--output", in_dir("folder")}, "is a directory"},
        {"the same path twice", {"--output", in_dir("c.png"), "--plot", in_dir("c.png")}, "both name"},
        {"output into a folder that does not exist",
         {"--output", in_dir("none/c.csv")},
         "--output '" + in_dir("none/c.csv") + "': the folder " + in_dir("none") + " does not exist"},
        {"plot into a folder that does not exist", {"--plot", in_dir("none/c.png")}, "does not exist"},
        {"output into a file's folder", {"--output", in_dir("c.csv/x.csv")}, "c.csv is not a folder"},
        {"one file spelled two ways",
         {"--output", in_dir("c.pdf"), "--plot", in_dir("folder/../c.pdf")},
         "both name"},
        {"a model card through a link into a folder that does not exist",
         {"--spice", in_dir("lost.lib")},
         "--spice '" + in_dir("lost.lib") + "': the folder " + in_dir("nowhere") + " does not exist"},
        {"a model card into a directory", {"--spice", in_dir("folder")}, "is a directory"},
        {"a report into a file's folder", {"--report", in_dir("c.csv/r.json")}, "c.csv is not a folder"},
        {"the report where a link that points at nothing yet leads",
         {"--output", in_dir("l4.csv"), "--report", in_dir("r4.json")},
         "--report and --output name the same file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run_cli(va(c.extra));
        EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.opened, 0);
        EXPECT_TRUE(r.plots.empty());
    }
    EXPECT_EQ(run_cli(va({"--plot", in_dir("c.PNG"), "--output", in_dir("c.csv")})).code, cli::EXIT_OK);
}

// Two outputs named on the command line as a user types them, relative to the working folder: one
// a link that points at nothing yet, the other the file it points at. Written, the second would
// replace the first; refused before the port is opened.
TEST_F(CliOutputTest, OutputsAreComparedByWhereTheyLeadInTheEnd) {
    fs::create_symlink("r4.json", dir / "l4.csv");
    fs::create_symlink("l4.csv", dir / "chain.png");
    fs::create_directories(dir / "data");
    fs::create_symlink("data", dir / "folder");
    const fs::path was = fs::current_path();
    fs::current_path(dir);
    const std::vector<std::string> cases[] = {
        {"--output", "l4.csv", "--report", "r4.json"},
        {"--output", "r4.json", "--plot", "chain.png"},
        {"--output", "folder/c.csv", "--spice", "data/c.csv"},
        {"--report", "./r4.json", "--spice", "l4.csv"},
    };
    for (const auto& extra : cases) {
        SCOPED_TRACE(extra[1] + " and " + extra[3]);
        const Result r = run_cli(va(extra));
        EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT) << r.err;
        EXPECT_THAT(
            r.err, testing::AnyOf(testing::HasSubstr("name the same file"), testing::HasSubstr("both name")));
        EXPECT_EQ(r.opened, 0);
    }
    fs::current_path(was);
    EXPECT_FALSE(fs::exists(dir / "r4.json"));
}

TEST_F(CliOutputTest, AFifoIsWrittenStraightAndStaysAFifo) {
    const std::string fifo = in_dir("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = file_bytes(fifo); });
    const Result r = run_cli(va({"--output", fifo}));
    reader.join();
    EXPECT_EQ(r.code, cli::EXIT_OK) << r.err;
    EXPECT_GT(received.size(), 100u);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A link to a file not made yet: the file is written where the link points, the link kept.
TEST_F(CliOutputTest, ADanglingLinkGivenAsTheOutputIsWrittenThrough) {
    fs::create_symlink("curve.csv", dir / "link.csv");
    const Result r = run_cli(va({"--output", in_dir("link.csv")}));
    EXPECT_EQ(r.code, cli::EXIT_OK) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "curve.csv")));
    EXPECT_GT(file_bytes(dir / "curve.csv").size(), 100u);
    EXPECT_TRUE(file_bytes(dir / "curve.csv").ends_with("\r\n"));
}

TEST_F(CliOutputTest, AFileIsReplacedWholeAndAFailedPlotIsExit7) {
    const std::string csv = in_dir("curve.csv");
    std::ofstream(csv) << "previous";
    Result r = run_cli(va({"--output", csv}));
    EXPECT_EQ(r.code, cli::EXIT_OK) << r.err;
    EXPECT_NE(file_bytes(csv), "previous");
    EXPECT_EQ(file_bytes(csv).substr(file_bytes(csv).size() - 2), "\r\n");
    EXPECT_NE(r.err.find("File saved as " + csv), std::string::npos);

    r = run_cli(va({"--output", csv, "--plot", in_dir("curve.png")}), {.plot_fails = true});
    EXPECT_EQ(r.code, cli::EXIT_OUTPUT_FAILED);
    EXPECT_NE(r.err.find("Could not save the plot!"), std::string::npos) << r.err;
}

// Readings out of step with the board are discarded: no CSV, no plot, exit 8.
TEST_F(CliOutputTest, ARunThatFellOutOfStepWritesNothing) {
    const std::string csv = in_dir("curve.csv");
    const Result r = run_cli(va({"--output", csv, "--plot", in_dir("curve.png")}),
                             {.faults = sim::Faults{.stray_bytes = 2}});
    EXPECT_EQ(r.code, cli::EXIT_OUT_OF_STEP) << r.err;
    EXPECT_NE(r.err.find("fell out of step"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(csv));
    EXPECT_TRUE(r.plots.empty());
    EXPECT_EQ(r.out, "");
}

} // namespace
