// vantrel-cli's model cards: --spice writes one card per curve of a run, `analyse FILE... --spice`
// one card of every file's curves; the cards ngspice simulates in the board's circuits give the
// curves the command line wrote; a path or value a card cannot be written with is refused before
// the board is touched.

#include "board_curves.h"
#include "cli/app.h"
#include "communication/operations.h"
#include "files/csv.h"
#include "measure/conversions.h"
#include "run_cli.h"
#include "sim/sim.h"
#include "spice/model.h"
#include "spice_board.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using cli_testing::Args;
using cli_testing::Result;
using cli_testing::run_cli;

using cli_testing::operator+;

const Args VA{"va",      "--simulate", "--port", "sim:diode", "--resistor", "100",
              "--start", "0",          "--stop", "3300",      "--step",     "10"};
const Args NMOS_TRANSFER{"nmos-transfer", "--simulate", "--port", "sim:nmos", "--drain-resistor", "100",
                         "--start",       "0",          "--stop", "3300",     "--step",           "10"};
const Args NMOS_OUTPUT{"nmos-output",      "--simulate", "--port",  "sim:nmos-output",
                       "--drain-resistor", "100",        "--start", "0",
                       "--stop",           "3300",       "--step",  "10"};
const Args NPN_TRANSFER{"npn-transfer",
                        "--simulate",
                        "--port",
                        "sim:npn",
                        "--base-resistor",
                        "10000",
                        "--collector-resistor",
                        "100",
                        "--start",
                        "0",
                        "--stop",
                        "3300",
                        "--step",
                        "10"};
const Args NPN_OUTPUT{"npn-output",
                      "--simulate",
                      "--port",
                      "sim:npn-output",
                      "--base-resistor",
                      "10000",
                      "--collector-resistor",
                      "100",
                      "--start",
                      "0",
                      "--stop",
                      "3300",
                      "--step",
                      "10"};

// The same run on another simulated part.
Args on_port(Args args, const std::string& port) {
    const auto option = std::find(args.begin(), args.end(), "--port");
    *(option + 1) = port;
    return args;
}

// The .model lines of a file, in order.
std::vector<std::string> model_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".model ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// NAME=value pairs of a .model line.
std::map<std::string, double> card_values(const std::string& line) {
    std::map<std::string, double> values;
    const std::regex pair(R"(([A-Z]+)=([-+0-9.eE]+))");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), pair); it != std::sregex_iterator(); ++it) {
        values[(*it)[1]] = std::stod((*it)[2]);
    }
    return values;
}

class CliSpice : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vantrel-cli-spice-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

struct RunCase {
    const char* what;
    Args args;
    std::vector<std::string> starts; // each .model line's beginning, in order
    const char* settings;            // on the settings comment of the first curve
};

TEST_F(CliSpice, EachMeasurementWritesOneCardPerCurveWithWhereItCameFrom) {
    const RunCase cases[] = {
        {"diode", VA, {".model VA_1 D("}, "resistor=100 start=0 stop=3300 step=10"},
        {"npn transfer",
         NPN_TRANSFER,
         {".model NPN_TRANSFER_1 NPN("},
         "base-resistor=10000 collector-resistor=100"},
        {"npn output",
         NPN_OUTPUT + Args{"--base-current", "0.02"},
         {".model NPN_OUTPUT_1 NPN("},
         "base-resistor=10000 base-current=0.02 collector-resistor=100"},
        {"nmos transfer", NMOS_TRANSFER, {".model NMOS_TRANSFER_1 NMOS(LEVEL=1 "}, "drain-resistor=100"},
        {"nmos family",
         NMOS_OUTPUT + Args{"--gate-voltage", "1700,1900"},
         {".model NMOS_OUTPUT_1 NMOS(LEVEL=1 ", ".model NMOS_OUTPUT_2 NMOS(LEVEL=1 "},
         "gate-voltage=1700 "},
        {"named family",
         NMOS_OUTPUT + Args{"--gate-voltage", "1700,1900", "--spice-name", "my part"},
         {".model my_part_1 NMOS(", ".model my_part_2 NMOS("},
         "gate-voltage=1700 "},
        {"named curve", VA + Args{"--spice-name", "1N4148"}, {".model M1N4148 D("}, "average=20"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run_cli(c.args + Args{"--output", path("curve.csv"), "--spice", path("part.lib")});
        ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
        const std::string text = testing_support::file_bytes(path("part.lib"));
        const std::vector<std::string> lines = model_lines(text);
        ASSERT_EQ(lines.size(), c.starts.size()) << text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].starts_with(c.starts[i])) << lines[i];
        }
        EXPECT_TRUE(text.starts_with("* ")) << text;
        EXPECT_NE(text.find("made by vantrel "), std::string::npos) << text;
        EXPECT_NE(text.find(" on " + c.args[3] + ", "), std::string::npos) << "the port:\n" << text;
        EXPECT_NE(text.find(c.settings), std::string::npos) << text;
        EXPECT_NE(text.find("* Fit quality: "), std::string::npos) << text;
        EXPECT_NE(r.err.find("Model saved as " + path("part.lib")), std::string::npos) << r.err;
        fs::remove(path("part.lib"));
    }
}

// The card is of the part as measured, whatever the curve is multiplied by for the CSV, 0 included.
TEST_F(CliSpice, TheCardIsOfTheCurveAsMeasured) {
    ASSERT_EQ(run_cli(VA + Args{"--spice", path("plain.lib")}).code, cli::EXIT_OK);
    const auto plain = card_values(model_lines(testing_support::file_bytes(path("plain.lib"))).at(0));
    ASSERT_EQ(plain.size(), 3u);
    for (const auto& [x, y] : {std::pair{"0.001", "1000"}, {"0", "0"}}) {
        SCOPED_TRACE(std::string("multipliers ") + x + ", " + y);
        const Result scaled =
            run_cli(VA + Args{"--x-multiplier", x, "--y-multiplier", y, "--spice", path("scaled.lib")});
        ASSERT_EQ(scaled.code, cli::EXIT_OK) << scaled.err;
        const auto other = card_values(model_lines(testing_support::file_bytes(path("scaled.lib"))).at(0));
        EXPECT_EQ(other, plain);
        EXPECT_NE(testing_support::file_bytes(path("scaled.lib")).find(std::string("y-multiplier=") + y),
                  std::string::npos);
    }
}

// ngspice, given the file the command line wrote, draws the curve the command line measured, as
// closely as the file's own comment says: the four simulated parts whose cards must hold their
// curves within 2 % of full scale, a scaled curve, and an output curve at its gate voltage.
TEST_F(CliSpice, NgspiceSimulatingTheWrittenCardGivesTheWrittenCurve) {
    struct Case {
        const char* part;
        Args args;
        double y_multiplier;
        std::optional<int> gate_mv;
    };
    const Case cases[] = {
        {"diode", VA, 1, {}},
        {"LED", on_port(VA, "sim:led"), 1, {}},
        {"N-MOS transfer", NMOS_TRANSFER, 1, {}},
        {"NPN transfer", NPN_TRANSFER, 1, {}},
        {"diode, currents scaled", VA + Args{"--y-multiplier", "1000"}, 1000, {}},
        {"N-MOS output", NMOS_OUTPUT + Args{"--gate-voltage", "1800"}, 1, 1800},
    };
    const std::regex stated(R"(\* Fit quality: [^\n]*\n\*[^\n]*largest ([0-9.]+) %, RMS ([0-9.]+) %)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        const Result r = run_cli(c.args + Args{"--output", path("curve.csv"), "--spice", path("part.lib"),
                                               "--spice-name", "PART"});
        ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
        std::string card = testing_support::file_bytes(path("part.lib"));
        if (c.gate_mv) {
            const double volts = measure::code_to_mv(communication::dac_code(*c.gate_mv)) / 1000.0;
            card += ".param vgate=" + std::to_string(volts) + "\n";
        }
        const std::string& measurement = c.args[0];
        measure::Curve simulated = spice_test::exact_curve(
            measurement, spice_test::simulate(spice_test::netlist_of(measurement), card));
        for (double& y : simulated.y) {
            y *= c.y_multiplier;
        }
        const auto written = files::read_csv(testing_support::file_bytes(path("curve.csv")));
        ASSERT_EQ(written.size(), 1u);
        const spice::FitQuality q = spice::fit_quality(written[0], simulated);
        EXPECT_LE(q.max_percent, 2.0) << card;
        EXPECT_EQ(q.points, written[0].x.size());
        std::smatch figures;
        ASSERT_TRUE(std::regex_search(card, figures, stated)) << card;
        EXPECT_NEAR(std::stod(figures[1]), q.max_percent, 0.011) << card;
        EXPECT_NEAR(std::stod(figures[2]), q.rms_percent, 0.011) << card;
    }
}

TEST_F(CliSpice, ACurveThatGivesNoCardWritesNoFile) {
    // Three points show no curve's shape: the run is written, the card refused.
    const Result few =
        run_cli({"va", "--simulate", "--port", "sim:diode", "--resistor", "100", "--start", "0", "--stop",
                 "30", "--step", "10", "--output", path("few.csv"), "--spice", path("few.lib")});
    EXPECT_EQ(few.code, cli::EXIT_FAILED) << few.err;
    EXPECT_NE(few.err.find("No model card! (curve 1"), std::string::npos) << few.err;
    EXPECT_FALSE(fs::exists(path("few.lib")));
    EXPECT_TRUE(fs::exists(path("few.csv")));

    // A resistor is no diode: its resistance, and no card.
    const Result linear =
        run_cli({"va", "--simulate", "--port", "sim:resistor", "--resistor", "100", "--start", "0", "--stop",
                 "3300", "--step", "20", "--spice", path("r.lib")});
    ASSERT_EQ(linear.code, cli::EXIT_OK) << linear.err;
    const std::string text = testing_support::file_bytes(path("r.lib"));
    EXPECT_NE(text.find("linear: no diode card; R = "), std::string::npos) << text;
    EXPECT_TRUE(model_lines(text).empty()) << text;
}

TEST_F(CliSpice, PathsAndValuesACardCannotBeWrittenWithAreRefusedBeforeTheBoardIsTouched) {
    fs::create_directories(path("folder"));
    std::ofstream(path("ref.csv")) << "0.0,1500.0\r\n0.0,3.0\r\n";
    struct Case {
        Args args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {VA + Args{"--spice", path("folder")}, cli::EXIT_INVALID_INPUT, "is a directory"},
        {VA + Args{"--spice", path("missing/part.lib")}, cli::EXIT_INVALID_INPUT, "does not exist"},
        {VA + Args{"--output", path("a.csv"), "--spice", path("a.csv")}, cli::EXIT_INVALID_INPUT,
         "--spice and --output name the same file"},
        {VA + Args{"--spice", "-"}, cli::EXIT_INVALID_INPUT, "--spice and --output name the same file"},
        {VA + Args{"--report", path("r.json"), "--spice", path("r.json")}, cli::EXIT_INVALID_INPUT,
         "--spice and --report"},
        {VA + Args{"--reference", path("ref.csv"), "--spice", path("ref.csv")}, cli::EXIT_INVALID_INPUT,
         "--spice and --reference"},
        {VA + Args{"--spice-name", "D1"}, cli::EXIT_INVALID_INPUT, "--spice-name needs --spice"},
        {VA + Args{"--spice", path("a.lib"), "--spice-name", "%%"}, cli::EXIT_INVALID_INPUT,
         "no letter or digit"},
        {{"npn-output", "--simulate", "--port", "sim:npn-output", "--base-resistor", "10000",
          "--base-current", "0.02", "--collector-resistor", "-100", "--start", "0", "--stop", "3300",
          "--step", "10", "--spice", path("a.lib")},
         cli::EXIT_INVALID_INPUT,
         "--collector-resistor above 0"},
        {{"custom", "--simulate", "--port", "sim:loopback", "--dac2-voltage", "1000", "--start", "0",
          "--stop", "3300", "--step", "10", "--spice", path("a.lib")},
         cli::EXIT_USAGE,
         "unknown option --spice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        bool opened = false;
        const Result r = run_cli(c.args, [&opened](const std::string& port) {
            opened = true;
            return sim::open_simulated_link(port);
        });
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(opened);
        EXPECT_FALSE(fs::exists(path("a.lib")));
    }
}

TEST_F(CliSpice, AnalyseFitsOneCardToTheRecordsOfOnePart) {
    ASSERT_EQ(run_cli(NMOS_TRANSFER + Args{"--report", path("t.json")}).code, cli::EXIT_OK);
    ASSERT_EQ(run_cli(NMOS_OUTPUT + Args{"--gate-voltage", "1700,1900", "--report", path("o.json"),
                                         "--output", path("o.csv")})
                  .code,
              cli::EXIT_OK);
    const Result r = run_cli({"analyse", path("t.json"), path("o.json"), "--spice", path("n.lib")});
    ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
    EXPECT_NE(r.out.find(path("t.json") + ":\ncurve 1: sim:nmos ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n" + path("o.json") + ":\ncurve 1: "), std::string::npos) << r.out;
    const std::string text = testing_support::file_bytes(path("n.lib"));
    const std::vector<std::string> lines = model_lines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_TRUE(lines[0].starts_with(".model NMOS_1 NMOS(LEVEL=1 VTO=")) << lines[0];
    // The three curves, numbered through the files, each with its own gate.
    EXPECT_NE(text.find("* Curve 1: nmos-transfer on sim:nmos, "), std::string::npos) << text;
    EXPECT_NE(text.find("* Curve 2: nmos-output on sim:nmos-output, 330 points; drain resistor 100 ohm, gate "
                        "1700 mV"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("* Curve 3: nmos-output on sim:nmos-output, 330 points; drain resistor 100 ohm, gate "
                        "1900 mV"),
              std::string::npos)
        << text;

    // One file gives the card of its curves, named as the run would name it.
    ASSERT_EQ(run_cli({"analyse", path("t.json"), "--spice", path("t.lib"), "--spice-name", "Q1"}).code,
              cli::EXIT_OK);
    EXPECT_TRUE(model_lines(testing_support::file_bytes(path("t.lib"))).at(0).starts_with(".model Q1 NMOS("));
}

// A card that misses its curves by more than 2 % of full scale is still written (it is the best
// fit), with a warning that gives the figure; the run fails unless --spice-accept-miss accepts it.
TEST_F(CliSpice, ACardThatMissesItsCurvesIsWrittenWithAWarning) {
    // A diode's curve whose current drops to a third part-way: no diode card follows it.
    ASSERT_EQ(run_cli(VA + Args{"--output", path("d.csv")}).code, cli::EXIT_OK);
    const auto curves = files::read_csv(testing_support::file_bytes(path("d.csv")));
    ASSERT_EQ(curves.size(), 1u);
    std::ostringstream x, y;
    x.precision(17);
    y.precision(17);
    for (std::size_t i = 0; i < curves[0].x.size(); ++i) {
        const double current =
            i < 120 ? curves[0].y[i] : curves[0].y[i] * 0.3 + static_cast<double>(i - 120) * 0.01;
        x << (i ? "," : "") << curves[0].x[i];
        y << (i ? "," : "") << current;
    }
    std::ofstream(path("k.csv"), std::ios::binary) << x.str() << "\r\n" << y.str() << "\r\n";
    const Args kinked{path("k.csv"), "--measurement", "va", "--resistor", "100"};
    struct Case {
        const char* what;
        Args files;
        Args extra;
        int code;
        bool warned;
    };
    const Case cases[] = {
        {"a diode fits",
         {path("d.csv"), "--measurement", "va", "--resistor", "100"},
         {},
         cli::EXIT_OK,
         false},
        {"a diode fits, accepted or not",
         {path("d.csv"), "--measurement", "va", "--resistor", "100"},
         {"--spice-accept-miss"},
         cli::EXIT_OK,
         false},
        {"a kinked curve misses", kinked, {}, cli::EXIT_FAILED, true},
        {"a kinked curve misses, accepted", kinked, {"--spice-accept-miss"}, cli::EXIT_OK, true},
    };
    const std::regex warning(R"(Warning: card VA_1 misses its curves by ([0-9.]+) % of full scale)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("m.lib"));
        const Result r = run_cli(Args{"analyse"} + c.files + Args{"--spice", path("m.lib")} + c.extra);
        EXPECT_EQ(r.code, c.code) << r.err;
        ASSERT_TRUE(fs::exists(path("m.lib")));
        const std::string text = testing_support::file_bytes(path("m.lib"));
        EXPECT_EQ(model_lines(text).size(), 1u) << text;
        std::smatch figure;
        EXPECT_EQ(std::regex_search(r.err, figure, warning), c.warned) << r.err;
        if (c.warned) {
            // The figure is the file's own.
            EXPECT_GT(std::stod(figure[1]), 2.0);
            EXPECT_NE(text.find("largest " + std::string(figure[1]) + " %"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(
        run_cli({"analyse", path("k.csv"), "--measurement", "va", "--resistor", "100", "--spice-accept-miss"})
            .code,
        cli::EXIT_INVALID_INPUT);
}

// A CSV says nothing of its circuit: the settings an output curve's card needs are the
// measurement's own options, named alike in the refusal and on the command line; a family's
// stepped value is given for each curve.
TEST_F(CliSpice, AnOutputCsvIsGivenTheSettingsItsCardNeeds) {
    const Args npn_output{"npn-output",
                          "--simulate",
                          "--port",
                          "sim:npn-output",
                          "--base-resistor",
                          "10000",
                          "--collector-resistor",
                          "100",
                          "--start",
                          "0",
                          "--stop",
                          "3300",
                          "--step",
                          "50",
                          "--base-current",
                          "0.01,0.02",
                          "--output",
                          path("npn.csv")};
    ASSERT_EQ(run_cli(npn_output).code, cli::EXIT_OK);
    ASSERT_EQ(
        run_cli(NMOS_OUTPUT + Args{"--gate-voltage", "1700,1900", "--step", "50", "--output", path("n.csv")})
            .code,
        cli::EXIT_OK);
    const Args npn{"analyse", path("npn.csv"), "--measurement", "npn-output", "--collector-resistor", "100"};
    const Args nmos{"analyse", path("n.csv"), "--measurement", "nmos-output", "--drain-resistor", "100"};
    const Args lib{"--spice", path("c.lib")};
    struct Case {
        const char* what;
        Args args;
        int code;
        const char* says;                 // on standard error
        std::vector<const char*> in_card; // each in the card written
    };
    const Case cases[] = {
        {"npn without its base resistor",
         npn + lib,
         cli::EXIT_INVALID_INPUT,
         "curve 1: its base-resistor is not known: give --base-resistor",
         {}},
        {"npn with it",
         npn + Args{"--base-resistor", "10000"} + lib,
         cli::EXIT_OK,
         "Model saved",
         {".model NPN_1 NPN(", "settings: base-resistor=10000 collector-resistor=100"}},
        {"npn with each curve's base current",
         npn + Args{"--base-resistor", "10000", "--base-current", "0.01:0.02:0.01"} + lib,
         cli::EXIT_OK,
         "Model saved",
         {"settings: base-resistor=10000 base-current=0.01 collector-resistor=100",
          "settings: base-resistor=10000 base-current=0.02 collector-resistor=100"}},
        {"one base current for two curves",
         npn + Args{"--base-resistor", "10000", "--base-current", "0.01"} + lib,
         cli::EXIT_INVALID_INPUT,
         "--base-current 0.01 gives 1 value for 2 curves: one for each curve",
         {}},
        {"a base current that breaks its rule",
         npn + Args{"--base-resistor", "10000", "--base-current", "0.01,-1"} + lib,
         cli::EXIT_INVALID_INPUT,
         "--base-current -1 breaks the rule base-current >= 0",
         {}},
        {"nmos without its gate voltages",
         nmos + lib,
         cli::EXIT_INVALID_INPUT,
         "curve 1: its gate-voltage is not known: give --gate-voltage",
         {}},
        {"nmos with them",
         nmos + Args{"--gate-voltage", "1700,1900"} + lib,
         cli::EXIT_OK,
         "Model saved",
         {".model NMOS_1 NMOS(LEVEL=1 ", "gate 1700 mV", "gate 1900 mV"}},
        {"three gate voltages for two curves",
         nmos + Args{"--gate-voltage", "1700:1900:100"} + lib,
         cli::EXIT_INVALID_INPUT,
         "--gate-voltage 1700:1900:100 gives 3 values for 2 curves",
         {}},
        {"a gate voltage out of range",
         nmos + Args{"--gate-voltage", "1700,4000"} + lib,
         cli::EXIT_INVALID_INPUT,
         "--gate-voltage 4000 breaks the rule 0 <= gate-voltage <= 3300",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("c.lib"));
        const Result r = run_cli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        ASSERT_EQ(fs::exists(path("c.lib")), c.code == cli::EXIT_OK);
        const std::string text = c.code == cli::EXIT_OK ? testing_support::file_bytes(path("c.lib")) : "";
        for (const char* words : c.in_card) {
            EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
        }
    }
    // The gate voltages given are the ones the card is fitted at: given swapped, the card differs.
    ASSERT_EQ(run_cli(nmos + Args{"--gate-voltage", "1700,1900", "--spice", path("a.lib")}).code,
              cli::EXIT_OK);
    ASSERT_EQ(
        run_cli(nmos + Args{"--gate-voltage", "1900,1700", "--spice", path("b.lib"), "--spice-accept-miss"})
            .code,
        cli::EXIT_OK);
    EXPECT_NE(model_lines(testing_support::file_bytes(path("a.lib"))),
              model_lines(testing_support::file_bytes(path("b.lib"))));
}

TEST_F(CliSpice, AnalyseRefusesFilesACardCannotBeMadeOf) {
    ASSERT_EQ(run_cli(NMOS_TRANSFER + Args{"--report", path("t.json")}).code, cli::EXIT_OK);
    ASSERT_EQ(run_cli(NMOS_OUTPUT + Args{"--gate-voltage", "1700", "--output", path("o.csv")}).code,
              cli::EXIT_OK);
    ASSERT_EQ(run_cli(VA + Args{"--report", path("d.json")}).code, cli::EXIT_OK);
    ASSERT_EQ(run_cli(on_port(VA, "sim:led") + Args{"--report", path("l.json")}).code, cli::EXIT_OK);
    struct Case {
        Args args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"analyse", path("t.json"), path("d.json"), "--spice", path("a.lib")},
         cli::EXIT_INVALID_INPUT,
         "one card to curves of one part"},
        {{"analyse", path("d.json"), path("l.json"), "--spice", path("a.lib")},
         cli::EXIT_FAILED,
         "curves of different parts: curve 1 (va) is at "},
        {{"analyse", path("o.csv"), "--measurement", "nmos-output", "--drain-resistor", "100", "--spice",
          path("a.lib")},
         cli::EXIT_INVALID_INPUT,
         "curve 1: its gate-voltage is not known: give --gate-voltage"},
        {{"analyse", path("t.json"), "--spice", path("t.json")},
         cli::EXIT_INVALID_INPUT,
         "name the same file"},
        {{"analyse", path("t.json"), "--spice", "-"}, cli::EXIT_INVALID_INPUT, "name a file"},
        {{"analyse", path("t.json"), path("d.json"), "--report", path("a.json")},
         cli::EXIT_INVALID_INPUT,
         "--report writes the record of one FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Result r = run_cli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("a.lib")));
        EXPECT_FALSE(fs::exists(path("a.json")));
    }
}

} // namespace
