// vantrel-cli end to end on the simulated boards: each subcommand's result, the exit status of
// every way a run can end, the bytes on the wire, and Ctrl-C in the middle of a sweep.

#include "cli/app.h"
#include "cli/interrupt.h"
#include "communication/errors.h"
#include "measure/measurements.h"
#include "run_cli.h"
#include "sim/sim.h"
#include "support/fake_link.h"
#include "support/recording_link.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

namespace {

using testing_support::commands;
using testing_support::Recording;
using testing_support::RecordingLink;

using cli_testing::Result;
using cli_testing::run_cli;

// Each line of a CSV, split into values.
std::vector<std::vector<std::string>> rows(const std::string& csv) {
    // For "0,1\r\n2,3\r\n" the first line ends at 3 and the search goes on at 5; the second ends
    // at 8, and 10 is the length, so the loop stops with two rows of two values.
    std::vector<std::vector<std::string>> result;
    std::size_t at = 0;
    while (at < csv.size()) {
        const std::size_t end = csv.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        std::vector<std::string> values;
        std::stringstream line(csv.substr(at, end - at));
        // getline drops an empty value after a last comma, and an empty line gives a row with no
        // values.
        for (std::string value; std::getline(line, value, ',');) {
            values.push_back(value);
        }
        result.push_back(values);
        // Steps over both characters, CR and LF, to the start of the next line.
        at = end + 2;
    }
    return result;
}

TEST(CliCurves, EachSweepOnItsSimulatedComponentWritesTwoRowsOfCsv) {
    // In these cases the number of points is (stop - start) / step: 3300 / 100 gives 33 and 3000 /
    // 500 gives 6. There is no extra point for including both ends.
    const struct {
        std::vector<std::string> args;
        std::size_t points;
    } cases[] = {
        {{"va", "--port", "sim:diode", "--resistor", "100", "--start", "0", "--stop", "3300", "--step",
          "100"},
         33},
        {{"npn-transfer", "--port", "sim:npn", "--base-resistor", "10000", "--collector-resistor", "100",
          "--start", "0", "--stop", "3300", "--step", "300"},
         11},
        {{"npn-output", "--port", "sim:npn-output", "--base-resistor", "10000", "--base-current", "0.05",
          "--collector-resistor", "100", "--start", "0", "--stop", "3000", "--step", "500"},
         6},
        {{"nmos-transfer", "--port", "sim:nmos", "--drain-resistor", "100", "--start", "0", "--stop", "3300",
          "--step", "330"},
         10},
        {{"nmos-output", "--port", "sim:nmos-output", "--gate-voltage", "2500", "--drain-resistor", "100",
          "--start", "0", "--stop", "3300", "--step", "330"},
         10},
        {{"custom", "--port", "sim:loopback", "--dac2-voltage", "1000", "--start", "0", "--stop", "1000",
          "--step", "250", "--x", "U_0", "--y", "U_1"},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto args = c.args;
        // Added at the end, so that the command's name stays first, where the trace above and the
        // program look for it.
        args.push_back("--simulate");
        const Result r = run_cli(args);
        ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
        const auto csv = rows(r.out);
        // One row for x and one for y. It is an ASSERT because both rows are indexed next.
        ASSERT_EQ(csv.size(), 2u);
        EXPECT_EQ(csv[0].size(), c.points);
        EXPECT_EQ(csv[1].size(), c.points);
    }
}

TEST(CliCurves, MultipliersScaleTheWrittenValues) {
    const std::vector<std::string> base{"custom",         "--simulate", "--port",  "sim:loopback",
                                        "--dac2-voltage", "2000",       "--start", "0",
                                        "--stop",         "20",         "--step",  "10"};
    // The multipliers are the only difference between the two runs, and 1e3 also shows that
    // exponent notation is accepted.
    auto scaled = base;
    scaled.insert(scaled.end(), {"--x-multiplier", "2", "--y-multiplier", "1e3"});
    const auto plain = rows(run_cli(base).out), times = rows(run_cli(scaled).out);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(times.size(), 2u);
    // The second point is compared, since a reading of 0 at the start would match under any
    // factor. There is no tolerance, so the text in the CSV must not be rounded in a way that
    // changes the product.
    EXPECT_EQ(std::stod(times[0][1]), 2 * std::stod(plain[0][1]));
    EXPECT_EQ(std::stod(times[1][1]), 1000 * std::stod(plain[1][1]));
}

TEST(CliSinglePoint, BetaAndH11PrintTheScreensResultText) {
    const Result beta = run_cli({"npn-beta", "--simulate", "--port", "sim:npn", "--base-resistor", "10000",
                                 "--collector-resistor", "100", "--base-current", "0.02"});
    ASSERT_EQ(beta.code, cli::EXIT_OK) << beta.err;
    // regex_match needs the whole output to fit, so an extra line or a missing last newline fails.
    // "I_b = 0.020 mA, I_c = 4.000 mA" followed by "Beta = 200" would pass: three decimals for the
    // currents, a whole number for beta.
    EXPECT_TRUE(
        std::regex_match(beta.out, std::regex(R"(I_b = 0\.0\d\d mA, I_c = \d+\.\d{3} mA\nBeta = \d+\n)")))
        << beta.out;

    const Result h11 = run_cli({"npn-h11", "--simulate", "--port", "sim:npn", "--base-resistor", "10000",
                                "--collector-resistor", "100", "--start", "0.01", "--stop", "0.02"});
    ASSERT_EQ(h11.code, cli::EXIT_OK) << h11.err;
    // One decimal for h11, which may be negative, and three for the current, again with nothing
    // before or after.
    EXPECT_TRUE(std::regex_match(h11.out, std::regex(R"(h11 = -?\d+\.\d ohm at i_c = \d+\.\d{3} mA\n)")))
        << h11.out;
}

// Opens simulated boards with faults, recording every byte.
measure::LinkOpener faulty(sim::Faults faults, std::shared_ptr<Recording> recording) {
    // The lambda holds its own copies of the faults and of the shared pointer, so the opener can
    // be stored and called after this function has returned. The recording outlives the link,
    // which lets a test read the bytes when the port is already closed.
    return [faults, recording](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
        return std::make_unique<RecordingLink>(sim::open_simulated_link(port, faults), recording);
    };
}

TEST(CliErrors, EachWayARunEndsHasItsOwnStatusAndOneLine) {
    const std::vector<std::string> va{"va",      "--simulate", "--port", "sim:resistor", "--resistor", "100",
                                      "--start", "0",          "--stop", "1000",         "--step",     "10"};
    // The extra options go behind those of the base sweep, so an option given twice takes its last
    // value: `--step 10 ... --step 0` is judged as 0. The cases can thus change one field without
    // repeating the others.
    auto with = [&va](std::vector<std::string> extra) {
        auto args = va;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Shared by the faulty boards below only because the opener needs one; its bytes are not
    // looked at in this test.
    auto rec = std::make_shared<Recording>();
    sim::Faults wrong_identity, silent, unplug;
    wrong_identity.identity = 0x42;
    silent.silent = true;
    // Enough bytes for the identity check to succeed and the sweep to begin, so the loss is
    // reported as one during the measurement and not as a failure to connect.
    unplug.unplug_after_bytes = 100;
    // `open` is filled in only where a case needs a faulty board. For the base current out of
    // reach, 3 mA through 1000 ohm already takes 3 V, and the base-emitter drop on top of it goes
    // past the 3300 mV the output can give.
    const struct {
        const char* what;
        std::vector<std::string> args;
        measure::LinkOpener open;
        int code;
        const char* message;
    } cases[] = {
        {"step 0",
         with({"--step", "0"}),
         {},
         cli::EXIT_INVALID_INPUT,
         "--step 0 breaks the rule 0 < step < 3300"},
        {"decimal in a whole-number field",
         with({"--start", "1.5"}),
         {},
         cli::EXIT_INVALID_INPUT,
         "--start '1.5' is not a whole number"},
        {"averaging 256", with({"--average", "256"}), {}, cli::EXIT_INVALID_INPUT, "--average 256 breaks"},
        {"clock not a divider",
         with({"--clock", "3"}),
         {},
         cli::EXIT_INVALID_INPUT,
         "--clock '3' is not one of"},
        {"missing field",
         {"va", "--port", "sim:diode", "--start", "0", "--stop", "10", "--step", "1"},
         {},
         cli::EXIT_INVALID_INPUT,
         "--resistor is required"},
        {"unknown option", with({"--colour", "red"}), {}, cli::EXIT_USAGE, "unknown option --colour"},
        {"no such port",
         with({"--port", "/dev/does-not-exist"}),
         {},
         cli::EXIT_UNABLE_TO_CONNECT,
         "Unable to connect to the device!"},
        // What came back, after the expected line: the answer to look at, or its absence.
        {"wrong identity", va, faulty(wrong_identity, rec), cli::EXIT_INCOMPATIBLE,
         "vantrel-cli: Incompatible device! (the board answered the identity check with 0x42, not 0xff: "
         "another device, or a board without the measuring firmware)\n"},
        {"no identity", va, faulty(silent, rec), cli::EXIT_INCOMPATIBLE,
         "vantrel-cli: Incompatible device! (the board did not answer the identity check within 0.2 s; it "
         "may be "
         "restarting after the port opened (boards that restart when DTR rises take 0.5 to 3 s): try "
         "--open-wait "
         "2000)\n"},
        {"base current out of reach",
         {"npn-beta", "--simulate", "--port", "sim:npn", "--base-resistor", "1000", "--collector-resistor",
          "100", "--base-current", "3"},
         {},
         cli::EXIT_FAILED,
         "Oops! Something went horribly wrong."},
        {"unplugged mid-sweep", va, faulty(unplug, rec), cli::EXIT_CONNECTION_LOST,
         "Connection to the device lost! (the port went away during the measurement; nothing kept)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run_cli(c.args, c.open);
        EXPECT_EQ(r.code, c.code);
        // Messages written with a closing "\n" also fix the end of the line; the others are
        // fragments of it.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Errors go to err alone, so a CSV piped from a failed run is empty and never half a
        // curve, even when the board is unplugged during the sweep.
        EXPECT_EQ(r.out, "");
    }
}

// A value the options refuse is echoed so the user sees which, but never more than a line of it,
// and never a control character the terminal would obey.
TEST(CliErrors, EchoedArgumentsAreCutToALineAndTheirControlCharactersEscaped) {
    // A valid sweep except that --gate-voltage is left out; each case appends its own arguments to
    // it.
    const std::vector<std::string> nmos{"nmos-output",      "--simulate", "--port",  "sim:nmos-output",
                                        "--drain-resistor", "100",        "--start", "0",
                                        "--stop",           "300",        "--step",  "10"};
    std::string list;
    // The list ends in a stray "x" when used below, yet the message expected is about the number
    // of values: the limit of 100 is reported, not the one bad value at the end.
    for (int i = 0; i < 24'000; ++i) {
        list += "1000,"; // 120 KB, the most one argument can carry, of values the rule allows
    }
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"a list of too many values",
         {"--gate-voltage", list + "x"},
         "--gate-voltage "
         "'1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,...' "
         "has more than 100 values"},
        {"one long bad value", {"--gate-voltage", std::string(5000, '9')}, "' is not a whole number"},
        {"an escape sequence",
         {"--gate-voltage", "\x1b[2J\x1b]0;owned\x07"},
         "'\\x1b[2J\\x1b]0;owned\\x07' is not"},
        {"an unknown option", {"--" + std::string(1000, 'q')}, "unknown option --qqqq"},
        {"a stray argument", {std::string(1000, 'z') + "\x1b"}, "unexpected argument 'zzzz"},
        {"a long tolerance",
         {"--gate-voltage", "1000", "--tolerance", std::string(5000, '5') + "\x1b"},
         "--tolerance '5555"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto args = nmos;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run_cli(args);
        // Only "not OK" is asked, because the cases end differently: an unknown option is a usage
        // error, a bad value is invalid input.
        EXPECT_NE(r.code, cli::EXIT_OK);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Far below the 1000 to 120,000 characters passed in, with room left for the wording
        // around the shortened echo.
        EXPECT_LT(r.err.size(), 250u) << r.err;
        // The escape byte itself must be absent; its visible spelling, a backslash followed by
        // x1b, is what the cases expect in its place.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(CliWire, BytesFollowTheRunSequence) {
    auto rec = std::make_shared<Recording>();
    // --simulate is not given, as the opener passed in already supplies a simulated board. Clock,
    // averaging and buffer are set so that each leaves a command of its own in the list.
    const Result r = run_cli({"va", "--port", "sim:resistor", "--resistor", "100", "--start", "0", "--stop",
                              "3", "--step", "1", "--clock", "64", "--average", "7", "--no-buffer"},
                             faulty({}, rec));
    ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
    // The identity check comes before anything that changes the board, and the settings come
    // before the sweep. Each point sets DAC0 first and then reads both inputs. At the end DAC0
    // goes back to 0 before the reset, so the part under test is not left driven.
    EXPECT_EQ(commands(rec->bytes()),
              (std::vector<std::string>{"CHECK", "REMOTE", "PRES 9", "BUF OFF", "AVG 7", "DAC0=1", "ADC0",
                                        "ADC1", "DAC0=2", "ADC0", "ADC1", "DAC0=0", "RESET"}));
    EXPECT_TRUE(rec->was_closed());
}

// Ctrl-C, kill, a closed terminal and SIGQUIT all stop the run the same way: the board is reset,
// the port released, nothing written, and the exit status is 128 + the signal's number.
TEST(CliInterrupt, EachStopSignalMidSweepResetsTheBoardReleasesThePortAndExits128PlusItsNumber) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        // Made anew for each signal, so that a stop requested in one round does not end the next
        // run at once. It must exist before the signal is raised, because the default action of
        // all four would end the test program.
        cli::InterruptWatcher interrupts;
        auto rec = std::make_shared<Recording>();
        sim::Faults paced;
        paced.paced = true; // a real board's pace, so the sweep is still running when the signal lands
        auto open = [&](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
            auto link = std::make_unique<RecordingLink>(sim::open_simulated_link(port, paced), rec);
            // The counter and the flag live inside the mutable lambda and so belong to this one
            // link. The signal is raised from within a write, after more than 60 bytes, which ties
            // it to progress on the wire and not to a timer; the flag keeps it to a single signal.
            link->after_write = [total = std::size_t{0}, sent = false,
                                 signal](std::span<const std::uint8_t> bytes) mutable {
                total += bytes.size();
                if (total > 60 && !sent) {
                    sent = true;
                    // Sent to the process itself as a real signal, so the handling of signals is
                    // tested along with the stop that follows.
                    kill(getpid(), signal);
                }
            };
            return link;
        };
        std::ostringstream out, err;
        // Built by hand instead of through run_cli, because the run has to be given this watcher's
        // token.
        cli::Environment env{out, err, false, interrupts.token(), {}, open};
        // The token only says that a stop was asked for; this callback says by which signal, and
        // the exit status is made from that number.
        env.stop_signal = [&interrupts] { return interrupts.signal(); };
        // A step of 1 up to 3300 makes thousands of points, far more than are done when the signal
        // arrives.
        const int code = cli::run({"va", "--port", "sim:resistor", "--resistor", "100", "--start", "0",
                                   "--stop", "3300", "--step", "1"},
                                  env);
        // On Linux SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, the same values a shell
        // reports for a program ended by these signals.
        EXPECT_EQ(code, 128 + signal);
        EXPECT_NE(err.str().find("Measurement stopped."), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "") << "a stopped sweep writes no curve";
        const auto sent = rec->bytes();
        // back() on an empty list is undefined, so the test stops here if nothing was sent.
        ASSERT_FALSE(sent.empty());
        // The reset has to be the very last byte: a sweep command sent after it would drive the
        // board again.
        EXPECT_EQ(sent.back(), 0x52);
        EXPECT_TRUE(rec->was_closed());
    }
}

TEST(CliUsage, VersionNamesTheProgramAndTheProjectVersion) {
    const Result r = run_cli({"--version"});
    EXPECT_EQ(r.code, cli::EXIT_OK);
    // Three numbers separated by dots and nothing else, so a suffix after the version would fail.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(vantrel-cli \d+\.\d+\.\d+\n)"))) << r.out;
}

// In every command's help the descriptions of all options start in one column; an option too
// long for it has its description on the next line, in that column.
TEST(CliUsage, HelpAlignsTheOptionColumns) {
    for (const measure::Measurement* m : measure::all_measurements()) {
        SCOPED_TRACE(std::string(m->id));
        const Result r = run_cli({std::string(m->id), "--help"});
        ASSERT_EQ(r.code, cli::EXIT_OK);
        std::vector<std::string> lines;
        std::istringstream text(r.out);
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        // A set keeps each distinct column once, so aligned help leaves exactly one entry however
        // many options there are.
        std::set<std::size_t> columns;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch option;
            // An option line is two spaces, the name, an optional value name in capitals, then at
            // least two spaces and the description. In "  --step MV  text" the description is
            // group 1 and starts at column 13. Lines of any other shape are skipped.
            if (!std::regex_match(lines[i], option, std::regex(R"(  --\S+(?: [A-Z]+)?(?:  +(.*))?)"))) {
                continue;
            }
            if (option[1].matched) {
                columns.insert(static_cast<std::size_t>(option.position(1)));
            } else {
                // The description is expected on the following line, so that line must exist
                // before it is read; its column is that of its first character other than a space.
                ASSERT_LT(i + 1, lines.size());
                columns.insert(lines[i + 1].find_first_not_of(' '));
            }
        }
        // An empty set fails as well, so help whose option lines no longer fit the pattern cannot
        // pass unnoticed.
        EXPECT_EQ(columns.size(), 1u) << r.out;
    }
}

} // namespace

namespace {

// Every command answers --help with its usage, the port listing included.
TEST(CliUsage, EveryCommandHasHelp) {
    // These two are not measurements and have to be named here; the measurements come from the
    // program's own list, so a new one is covered without a change to this test. The variable
    // hides the function `commands` used by the wire test.
    std::vector<std::string> commands{"ports", "analyse"};
    for (const measure::Measurement* m : measure::all_measurements()) {
        commands.emplace_back(m->id);
    }
    for (const std::string& command : commands) {
        const Result r = run_cli({command, "--help"});
        EXPECT_EQ(r.code, cli::EXIT_OK) << command << ": " << r.err;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the output begins with the usage line, and 0 is the only passing result.
        EXPECT_EQ(r.out.rfind("Usage: vantrel-cli " + command, 0), 0u) << r.out;
    }
}

} // namespace
