// How the command line opens a real board's port (--open-wait, --dtr), the simulated boards' knobs
// of a real one (--restart-on-open, --latency, --replug-after with --simulate), and what a run on
// such a board says at its end. All on the simulated boards' virtual clock.

#include "cli/app.h"
#include "record/record.h"
#include "run_cli.h"
#include "sim/sim.h"
#include "support/fake_link.h"
#include "support/recording_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using cli_testing::Result;
using cli_testing::run_cli;
using testing_support::Recording;
using testing_support::RecordingLink;

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A valid run on its own, so that in each test the outcome depends only on the options added to
// it.
const std::vector<std::string> VA{"va",      "--simulate", "--port", "sim:diode", "--resistor", "100",
                                  "--start", "0",          "--stop", "3300",      "--step",     "10"};

TEST(CliLinkOptions, ValuesOutOfRangeAreInvalidInputNamingTheOption) {
    // Most cases sit just outside a limit, such as -1 and 60001 for 0 to 60000, so a limit moved
    // by one shows up. The lower limit differs by option: a wait of 0 is allowed, a latency or
    // restart time of 0 is not.
    const struct {
        std::vector<std::string> extra;
        const char* message;
    } cases[] = {
        {{"--open-wait", "-1"}, "--open-wait '-1' is not a whole number from 0 to 60000"},
        {{"--open-wait", "60001"}, "--open-wait '60001' is not a whole number from 0 to 60000"},
        {{"--open-wait", "1.5"}, "--open-wait '1.5' is not a whole number"},
        {{"--dtr", "yes"}, "--dtr 'yes' is not on or off"},
        {{"--latency", "0"}, "--latency '0' is not a whole number from 1 to 1000"},
        {{"--restart-on-open", "60001"}, "--restart-on-open '60001' is not a whole number from 1 to 60000"},
        {{"--replug-after", "0"}, "--replug-after '0' is not a whole number from 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = run_cli(with(VA, c.extra));
        EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Works on a copy, as VA is shared. VA has to contain --simulate, because erasing at the end
    // iterator is undefined.
    std::vector<std::string> real = VA;
    real.erase(std::find(real.begin(), real.end(), "--simulate"));
    // 16 is within the range for --latency, so the missing --simulate is the only reason left to
    // refuse it.
    const Result r = run_cli(with(real, {"--latency", "16"}));
    EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT);
    EXPECT_NE(r.err.find("--latency is a simulated board's; it needs --simulate"), std::string::npos)
        << r.err;
}

// The wait adds no byte: the board still sees the check first, then the run as always.
TEST(CliLinkOptions, AWaitAfterOpeningSendsTheSameBytes) {
    // Runs the sweep with the extra options and returns every byte written to the link. The
    // simulated link is wrapped in a recorder, and the recording is shared so that it outlives the
    // link.
    const auto bytes = [](const std::vector<std::string>& extra) {
        auto rec = std::make_shared<Recording>();
        const Result r = run_cli(
            with(VA, extra), [rec](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
                return std::make_unique<RecordingLink>(sim::open_simulated_link(port), rec);
            });
        EXPECT_EQ(r.code, cli::EXIT_OK) << r.err;
        return rec->bytes();
    };
    // Compares the whole sequence, so an added, missing or reordered byte fails.
    EXPECT_EQ(bytes({"--open-wait", "2000"}), bytes({}));
}

// The same board is run twice. It restarts for 1500 ms after opening: with no wait the run is
// refused, and the error proposes a wait of 2000. The second run follows that advice, and as 2000
// outlasts 1500 it succeeds with nothing on standard error.
TEST(CliLinkOptions, ASimulatedBoardThatRestartsIsMeasuredWithAWaitAndRefusedWithout) {
    const Result refused = run_cli(with(VA, {"--restart-on-open", "1500"}));
    EXPECT_EQ(refused.code, cli::EXIT_INCOMPATIBLE);
    EXPECT_NE(refused.err.find("it may be restarting after the port opened"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("try --open-wait 2000"), std::string::npos) << refused.err;

    const Result measured = run_cli(with(VA, {"--restart-on-open", "1500", "--open-wait", "2000"}));
    EXPECT_EQ(measured.code, cli::EXIT_OK) << measured.err;
    EXPECT_EQ(measured.err, "");
}

TEST(CliLinkOptions, ARunOnASlowLinkEndsWithItsTimePerPointAndTheLatencyTimer) {
    const Result slow = run_cli(with(VA, {"--latency", "16"}));
    EXPECT_EQ(slow.code, cli::EXIT_OK) << slow.err;
    // The whole text is compared, so its wording and its rounding are both fixed here. The 32 ms
    // per point is twice the 16 ms latency given above.
    EXPECT_EQ(slow.err,
              "vantrel-cli: 32 ms per point; the link allows 2.2 ms — the port's USB-serial latency timer "
              "is 16 ms, and every answer waits for it (README: Slow sweeps)\n");
    // The same run without --latency must print nothing, so the remark depends on the measured
    // slowness and does not follow every sweep.
    EXPECT_EQ(run_cli(VA).err, "") << "a link as fast as it should be goes unremarked";
}

// The curves a family finished before its board went away are written, with their report, and the
// run says what was kept.
TEST(CliLinkOptions, AFamilyWhoseBoardWentAwayWritesTheCurvesItFinished) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vantrel-cli-lost-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string report = (dir / "lost.json").string();
    // 7 bytes of configuration and 63 for each curve of ten points: gone inside the second curve.
    const Result r = run_cli({"nmos-output", "--simulate", "--port", "sim:nmos-output", "--drain-resistor",
                              "100", "--start", "0", "--stop", "300", "--step", "30", "--gate-voltage",
                              "1600,1800,2000", "--replug-after", "100", "--report", report});
    EXPECT_EQ(r.code, cli::EXIT_CONNECTION_LOST);
    EXPECT_NE(
        r.err.find("vantrel-cli: Connection to the device lost! (the port went away during curve 2 of 3; "
                   "curve 1 kept)\n"),
        std::string::npos)
        << r.err;
    // Counting '\n' also works for rows that end in "\r\n". Two rows mean that nothing of the
    // broken second curve was written.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << "the first curve's x and y rows";
    const record::Record kept = record::load_curves(report, "nmos-output");
    ASSERT_EQ(kept.curves.size(), 1u);
    EXPECT_EQ(std::get<double>(kept.curves[0].settings.at("gate-voltage")), 1600);
    ASSERT_EQ(kept.families.size(), 1u);
    // The family in the report refers only to curve 0, so it never points at a curve that was not
    // saved.
    EXPECT_EQ(kept.families[0].curves, (std::vector<int>{0}));
    fs::remove_all(dir);
}

} // namespace
