// Families of curves from the command line: the stepped option's lists and ranges, their checks
// before the port is opened, the family's CSV, and Ctrl-C keeping the finished curves.

#include "cli/app.h"
#include "cli/family.h"
#include "cli/options.h"
#include "record/record.h"
#include "run_cli.h"
#include "sim/sim.h"
#include "support/fake_link.h"
#include "support/recording_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

using testing_support::Recording;
using testing_support::RecordingLink;

using cli_testing::Result;
using cli_testing::run_cli;

// Splits on the terminator and drops whatever follows the last one, so an unterminated final line
// is not counted and empty text gives no lines. The default matches the CSV rows; callers reading
// standard error pass "\n". The terminator must not be empty, or the search would never move
// forward.
std::vector<std::string> lines(const std::string& text, const char* end = "\r\n") {
    std::vector<std::string> result;
    // next starts without a value and gets one from find in the condition, before the body or the
    // step expression reads it.
    for (std::size_t at = 0, next; (next = text.find(end, at)) != std::string::npos;
         at = next + std::string(end).size()) {
        result.push_back(text.substr(at, next - at));
    }
    return result;
}

// Runs cli::parse_stepped with a converter built on measure::parse_field. The kind decides what an
// item may look like: the refusal test below has 1600.5 rejected as an Integer. The field's key
// and label are fixed, as the tests vary only text and kind.
std::vector<double> parse(const std::string& text, measure::FieldKind kind) {
    const measure::FieldInfo field{measure::Key::g_voltage, "Gate voltage [mV]", kind, "gate-voltage"};
    return cli::parse_stepped("gate-voltage", text, [&field](const std::string& item) {
        if (const auto value = measure::parse_field(field, item)) {
            return *value;
        }
        // Quotes the item as the converter received it, so the refusal test can tell which piece
        // of a list or range failed: 'x' for 1600:2000:x, and '' for the gap in 1600,,2000.
        throw cli::InvalidInput("'" + item + "' does not convert");
    });
}

TEST(SteppedOption, OneValueAListOrARange) {
    using K = measure::FieldKind;
    // The range cases pin how the number of values is found. 1600:2100:200 spans 2.5 steps and
    // ends at 2000. 0.1:0.3:0.1 divides to just under 2 yet must still reach 0.3, while
    // 0.01:0.0299:0.01 divides to 1.99 and must not gain a third value. Any tolerance for rounding
    // has to fit between those two.
    const struct {
        const char* text;
        K kind;
        std::vector<double> values;
    } cases[] = {
        {"1600", K::Integer, {1600}},
        {"1600,1800, 2000", K::Integer, {1600, 1800, 2000}},
        {"2000,1600", K::Integer, {2000, 1600}}, // a list keeps its order
        {"1600:2000:200", K::Integer, {1600, 1800, 2000}},
        {"1600:2100:200", K::Integer, {1600, 1800, 2000}}, // a stop between steps is not applied
        {"1600:1600:200", K::Integer, {1600}},
        {"2000:1600:-200", K::Integer, {2000, 1800, 1600}},
        {"0.01:0.04:0.01", K::Decimal, {0.01, 0.02, 0.03, 0.04}},
        {"0.1:0.3:0.1", K::Decimal, {0.1, 0.2, 0.3}}, // (0.3 - 0.1) / 0.1 is 1.9999999999999998
        {"0.01:0.0299:0.01", K::Decimal, {0.01, 0.02}},
        {"1e-2,2e-2", K::Decimal, {0.01, 0.02}},
        {"0:99:1", K::Integer, std::vector<double>(100)}, // only the count is compared
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto values = parse(c.text, c.kind);
        // A size of 100 marks the case whose expected vector is a hundred zeros, so its contents
        // mean nothing. 0:99:1 is the longest range accepted; 0:100:1, with 101 values, is refused
        // in the next test.
        if (c.values.size() == 100) {
            EXPECT_EQ(values.size(), 100u);
        } else {
            // Doubles are compared exactly, so a range has to produce the same number as the
            // literal. Plain arithmetic would fail here: 0.1 + 2 * 0.1 gives 0.30000000000000004,
            // not 0.3.
            EXPECT_EQ(values, c.values);
        }
    }
}

TEST(SteppedOption, RefusesWhatIsNotAValueListOrRange) {
    const struct {
        const char* text;
        // Matched as a part of the message, so a case may leave out the option's name.
        const char* error;
    } cases[] = {
        {"1600:2000:0", "--gate-voltage '1600:2000:0' has a step of 0"},
        {"2000:1600:200", "--gate-voltage '2000:1600:200' steps away from its stop"},
        {"1600:2000", "--gate-voltage '1600:2000' is not a range START:STOP:STEP"},
        {"1600:2000:200:1", "is not a range START:STOP:STEP"},
        {"1600,,2000", "'' does not convert"},
        {"1600,", "'' does not convert"},
        {"1600.5,1800", "'1600.5' does not convert"},
        {"1600:2000:x", "'x' does not convert"},
        {"0:3300:1", "--gate-voltage '0:3300:1' has more than 100 values"},
        {"0:100:1", "has more than 100 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse(c.text, measure::FieldKind::Integer);
            // Reached only when parse returns normally. The failure is recorded without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const cli::InvalidInput& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
}

// Leaves out --gate-voltage, which each test adds in the form it needs. From 0 to 3300 in steps of
// 330 makes ten points a curve, the stop itself not being measured; the byte counts and the comma
// count further down depend on this.
const std::vector<std::string> NMOS{"nmos-output",      "--simulate", "--port",  "sim:nmos-output",
                                    "--drain-resistor", "100",        "--start", "0",
                                    "--stop",           "3300",       "--step",  "330"};

// Takes args by value, so the shared NMOS list is never changed by a test.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(CliFamily, CsvHoldsTheCurvesInOrderAndStandardErrorNamesThem) {
    const Result family = run_cli(with(NMOS, {"--gate-voltage", "1600:2000:200"}));
    ASSERT_EQ(family.code, cli::EXIT_OK) << family.err;
    const auto rows = lines(family.out);
    // Has to be an ASSERT, as rows[0] and rows[1] are indexed below.
    ASSERT_EQ(rows.size(), 6u) << "x, y for each of three curves";
    // Compares all the lines of standard error, so an extra notice would fail here as well as a
    // missing curve.
    EXPECT_EQ(lines(family.err, "\n"),
              (std::vector<std::string>{"Curve 1: U_g = 1600 mV", "Curve 2: U_g = 1800 mV",
                                        "Curve 3: U_g = 2000 mV"}));

    // The family's first curve is measured exactly as a plain run at its gate voltage.
    const Result plain = run_cli(with(NMOS, {"--gate-voltage", "1600"}));
    ASSERT_EQ(plain.code, cli::EXIT_OK) << plain.err;
    EXPECT_EQ(lines(plain.out), (std::vector<std::string>{rows[0], rows[1]}));
    EXPECT_EQ(plain.err, "") << "a plain run names no curve";
}

// Each case puts its bad value last or among good ones, so checking only the first curve would not
// be enough in most of them. 1600:3400:200 has nine steps and so ten values, the tenth being 3400;
// 0.02:-0.01:-0.01 runs 0.02, 0.01, 0, -0.01 and breaks the rule at the fourth.
TEST(CliFamily, EveryCurveIsCheckedBeforeThePortIsOpened) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {with(NMOS, {"--gate-voltage", "1600:3400:200"}),
         "--gate-voltage 1600:3400:200 breaks the rule 0 <= gate-voltage <= 3300 at curve 10 of 10 (3400)"},
        {with(NMOS, {"--gate-voltage", "3400,1600"}),
         "--gate-voltage 3400,1600 breaks the rule 0 <= gate-voltage"},
        {{"npn-output", "--port", "sim:npn-output", "--base-resistor", "10000", "--base-current",
          "0.02:-0.01:-0.01", "--collector-resistor", "100", "--start", "0", "--stop", "3000", "--step",
          "500"},
         "breaks the rule base-current >= 0 at curve 4 of 4 (-0.01)"},
        {{"custom", "--port", "sim:loopback", "--dac2-voltage", "1000,x", "--start", "0", "--stop", "1000",
          "--step", "250"},
         "--dac2-voltage 'x' is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        bool opened = false;
        // The opener stands in for the port and only notes that it was called. It returns no link,
        // since a correct run ends before asking for one.
        const Result r =
            run_cli(c.args, [&opened](const std::string&) -> std::unique_ptr<communication::SerialLink> {
                opened = true;
                return nullptr;
            });
        EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.starts_with("vantrel-cli: Invalid input value! ")) << r.err;
        EXPECT_FALSE(opened);
    }
}

TEST(CliFamily, StopMidFamilyWritesTheFinishedCurvesAndExits130) {
    // Shared with the link, so the recorded bytes can still be read once the run has finished with
    // the link.
    auto rec = std::make_shared<Recording>();
    std::stop_source stop;
    auto open = [&](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
        auto link = std::make_unique<RecordingLink>(sim::open_simulated_link(port), rec);
        // 7 bytes of configuration, 63 for each curve of ten points: stop inside the second curve.
        link->after_write = [&stop, total = std::size_t{0}](std::span<const std::uint8_t> bytes) mutable {
            total += bytes.size();
            if (total > 100) {
                // Later writes may call this again; once a stop has been requested, further
                // requests have no effect.
                stop.request_stop();
            }
        };
        return link;
    };
    const Result r = run_cli(with(NMOS, {"--gate-voltage", "1600,1800,2000"}), open, stop.get_token());
    EXPECT_EQ(r.code, cli::EXIT_STOPPED);
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 2u) << "the first curve, whole; the second, partial, is dropped";
    // Nine commas separate ten values, which shows the kept row is a whole curve.
    EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), ','), 9);
    EXPECT_NE(r.err.find("Curve 1: U_g = 1600 mV\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Measurement stopped. (1 of 3 curves kept)"), std::string::npos) << r.err;
    // Even a stopped run must leave RESET as the last command the board receives.
    EXPECT_EQ(testing_support::commands(rec->bytes()).back(), "RESET");
}

// The report of a family keeps each curve's own gate voltage and the family as it was asked for;
// a family stopped part-way still has its report, holding the curves it finished.
TEST(CliFamily, TheReportKeepsTheFamilyAndAStoppedFamilysFinishedCurves) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("vantrel-cli-family-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string whole = (dir / "whole.json").string(), stopped = (dir / "stopped.json").string();

    const Result family = run_cli(with(NMOS, {"--gate-voltage", "1600:2000:200", "--report", whole}));
    ASSERT_EQ(family.code, cli::EXIT_OK) << family.err;
    const record::Record r = record::load_curves(whole, "nmos-output");
    ASSERT_EQ(r.curves.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        // These sums are whole numbers that a double holds exactly, so plain equality is enough.
        EXPECT_EQ(std::get<double>(r.curves[j].settings.at("gate-voltage")), 1600 + 200.0 * j);
    }
    ASSERT_EQ(r.families.size(), 1u);
    EXPECT_EQ(r.families[0].stepped, "gate-voltage");
    EXPECT_EQ(r.families[0].values, (std::vector<double>{1600, 1800, 2000}));
    // Positions in r.curves, counted from 0, whereas the messages on standard error count curves
    // from 1.
    EXPECT_EQ(r.families[0].curves, (std::vector<int>{0, 1, 2}));

    std::stop_source stop;
    auto open = [&](const std::string& port) -> std::unique_ptr<communication::SerialLink> {
        // The recording is thrown away; the link is wrapped only for its after_write hook.
        auto link =
            std::make_unique<RecordingLink>(sim::open_simulated_link(port), std::make_shared<Recording>());
        link->after_write = [&stop, total = std::size_t{0}](std::span<const std::uint8_t> bytes) mutable {
            total += bytes.size();
            if (total > 100) { // inside the second curve, as above
                stop.request_stop();
            }
        };
        return link;
    };
    const Result cut = run_cli(with(NMOS, {"--gate-voltage", "1600,1800,2000", "--report", stopped}), open,
                               stop.get_token());
    EXPECT_EQ(cut.code, cli::EXIT_STOPPED);
    EXPECT_NE(cut.err.find("Report saved as " + stopped), std::string::npos) << cut.err;
    const record::Record kept = record::load_curves(stopped, "nmos-output");
    ASSERT_EQ(kept.curves.size(), 1u);
    EXPECT_EQ(std::get<double>(kept.curves[0].settings.at("gate-voltage")), 1600);
    EXPECT_EQ(std::get<double>(kept.curves[0].settings.at("drain-resistor")), 100);
    ASSERT_EQ(kept.families.size(), 1u);
    // The values stay as they were asked for, all three, while the curves list below names only
    // the one that was finished. The two lists therefore differ in length for a stopped family.
    EXPECT_EQ(kept.families[0].values, (std::vector<double>{1600, 1800, 2000}));
    EXPECT_EQ(kept.families[0].curves, (std::vector<int>{0}));
    EXPECT_FALSE(kept.parameters.empty());
    fs::remove_all(dir);
}

} // namespace
