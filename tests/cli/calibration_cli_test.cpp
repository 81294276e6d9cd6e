// vantrel-cli calibrate and --calibration: a simulated board with converter errors calibrated by
// its three steps through the command line, its diode's vf_1mA back within the ideal board's
// interval; the board's own file found by itself; what is said when there is none or it is old;
// files and options that are refused.

#include "analysis/analysis.h"
#include "cli/app.h"
#include "record/calibration.h"
#include "record/record.h"
#include "run_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using cli_testing::Result;
using cli_testing::run_cli;

using cli_testing::Args;

using cli_testing::operator+;

// ADC gain errors of +2 % and -1.5 %, offsets of +4 and -3 codes.
const Args CONVERTER_ERRORS{"--adc-gain",   "0=1.02", "--adc-gain",   "1=0.985",
                            "--adc-offset", "0=4",    "--adc-offset", "1=-3"};

// Callers append further options with `+`, so a test can run the same sweep with and without
// converter errors or a calibration. The default port is the simulated diode because vf_1mA is
// read from its curve.
Args va(const std::string& port = "sim:diode") {
    return {"va",      "--simulate", "--port", port,   "--resistor", "100",
            "--start", "0",          "--stop", "3000", "--step",     "10"};
}

// The step's words go right behind the subcommand, so {"resistor", "1000"} becomes `calibrate
// resistor 1000 --simulate --port ...`. Nothing is checked here, which lets the refusal test pass
// incomplete or unknown steps through the same helper.
Args calibrate(const Args& step, const std::string& port) {
    return Args{"calibrate"} + step + Args{"--simulate", "--port", port};
}

// Each test has a data folder of its own, so the board's own files of one never reach another.
class CliCalibration : public testing::Test {
protected:
    // The process id in the name keeps test programs that run at the same time apart. Tests within
    // one process get the same name one after another, which works because TearDown removes the
    // folder each time.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vantrel-cli-calibration-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // The old value has to be copied before setenv replaces it, as the pointer from getenv may
        // not outlive the change.
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            old_data_ = old;
        }
        // The "data" folder is only named here, not created. A test that needs it absent, or needs
        // the calibrations folder inside it, starts from that state.
        setenv("XDG_DATA_HOME", path("data").c_str(), 1);
    }
    // A variable that was not set before is unset again rather than set to an empty text, so the
    // process environment ends as it began.
    void TearDown() override {
        old_data_ ? setenv("XDG_DATA_HOME", old_data_->c_str(), 1) : unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir_);
    }
    // Gives a name inside the test's folder as a string, ready to be a command line argument. It
    // creates nothing.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The three steps on the board with the converter errors, into `file`.
    void calibrate_all(const std::string& file) {
        // The order matters for `says`: each run must list just the steps that are still open, so
        // after "open" it names short and resistor, after "short" the resistor alone. The first
        // run finds no file and makes it, the later two add to it.
        const struct {
            Args step;
            std::string port, says;
        } steps[] = {
            {{"open"}, "sim:open", "Still to measure: short, resistor OHMS"},
            {{"short"}, "sim:short", "Still to measure: resistor OHMS"},
            {{"resistor", "1000"}, "sim:resistor:1000", "All steps measured"},
        };
        for (const auto& s : steps) {
            // Each step gets the same converter errors as the sweeps that are corrected later;
            // constants measured on a board without them would correct nothing.
            const Result r =
                run_cli(calibrate(s.step, s.port) + CONVERTER_ERRORS + Args{"--calibration", file});
            // A failed ASSERT leaves this helper only, and the calling test carries on from the
            // next line. ASSERT macros need a function returning void, which is why the loop can
            // use one here and vf_1mA below cannot.
            ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
            EXPECT_NE(r.out.find(s.says), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("A0: offset"), std::string::npos) << r.out;
        }
    }

    // vf_1mA of the run's record (--report).
    analysis::Parameter vf_1mA(const Args& run, const std::string& report) {
        // The value is taken from the report, at its stored precision, and not from printed text.
        // The CSV goes to out.csv, which every call within a test shares, so each run needs its
        // own `report` name if its record is read again later.
        const Result r = run_cli(run + Args{"--report", report, "--output", path("out.csv")});
        EXPECT_EQ(r.code, cli::EXIT_OK) << r.err;
        return find_vf(record::load_curves(report));
    }
    // Looks the parameter up by name. If it is absent the test is marked failed but not stopped,
    // and a default Parameter goes back only because something must be returned.
    static analysis::Parameter find_vf(const record::Record& rec) {
        for (const analysis::Parameter& p : rec.parameters) {
            if (p.name == "vf_1mA") {
                return p;
            }
        }
        ADD_FAILURE() << "no vf_1mA";
        return {};
    }

    // Parent of every file the tests write, removed with all its contents in TearDown.
    fs::path dir_;
    // Empty when XDG_DATA_HOME was not set at all, which is a different state from set to an empty
    // text.
    std::optional<std::string> old_data_;
};

// Only the ideal board's uncertainty sets the interval; that of `p` is ignored, so a vague result
// cannot pass by being vague. With an ideal of 0.600 ± 0.002, 0.601 is within and 0.603 is not. A
// missing value on either side counts as outside.
bool within(const analysis::Parameter& p, const analysis::Parameter& ideal) {
    return p.value && ideal.value && std::abs(*p.value - *ideal.value) <= ideal.uncertainty;
}

TEST_F(CliCalibration, ConverterErrorsMoveVfOutAndTheThreeStepsBringItBackWithinTheIdealBoardsInterval) {
    // The file lies outside the data folder, so runs without --calibration do not find it by
    // themselves. The "raw" run below depends on that to stay uncorrected.
    const std::string file = path("board.json");
    calibrate_all(file);
    const record::CalibrationFile calibration = record::load_calibration(file);
    // All three runs went into one file and each left one step, although each used a different
    // port.
    ASSERT_EQ(calibration.steps.size(), 3U);
    EXPECT_EQ(calibration.board.key, "simulated") << "the simulated ports are one board";
    const auto constants = record::usable_calibration(calibration);
    // The test stops here if there are no constants, since the lines below dereference them.
    ASSERT_TRUE(constants && constants->sense_ohms);
    // The tolerance is a tenth of the error put in: 1.018 to 1.022 passes, while an unnoticed gain
    // of 1 misses by 0.02. For the other channel 1 would miss by 0.015.
    EXPECT_NEAR(constants->adc[0].gain.value, 1.02, 0.002);
    EXPECT_NEAR(constants->adc[1].gain.value, 0.985, 0.002);

    // Three runs of the same sweep: no errors, errors without correction, errors with correction.
    // Each differs from the one before in a single thing, so a shift in vf_1mA can be put down to
    // that thing.
    const analysis::Parameter ideal = vf_1mA(va(), path("ideal.json"));
    const analysis::Parameter raw = vf_1mA(va() + CONVERTER_ERRORS, path("raw.json"));
    const analysis::Parameter calibrated =
        vf_1mA(va() + CONVERTER_ERRORS + Args{"--calibration", file}, path("calibrated.json"));
    // The messages below dereference all three values, so a missing one has to end the test first.
    ASSERT_TRUE(ideal.value && raw.value && calibrated.value);
    // The uncorrected value must lie outside, or the next check would pass even if the calibration
    // did nothing.
    EXPECT_FALSE(within(raw, ideal)) << "uncalibrated " << *raw.value << " against " << *ideal.value << " ± "
                                     << ideal.uncertainty;
    EXPECT_TRUE(within(calibrated, ideal))
        << "calibrated " << *calibrated.value << " against " << *ideal.value << " ± " << ideal.uncertainty;
    // The calibration's own uncertainty joins the interval.
    EXPECT_GT(calibrated.uncertainty, ideal.uncertainty);

    // The record keeps the readings as read and which calibration made the values.
    const record::Record raw_record = record::load_curves(path("raw.json"));
    const record::Record calibrated_record = record::load_curves(path("calibrated.json"));
    const record::LabelledCurve& c = calibrated_record.curves.at(0);
    // Two separate runs give equal codes because the simulated board has the same errors in both;
    // the correction shows in x and not in the readings.
    EXPECT_EQ(c.curve.readings, raw_record.curves.at(0).curve.readings);
    EXPECT_NE(c.curve.x, raw_record.curves.at(0).curve.x);
    const auto applied = record::calibration_in(c.settings);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->path, file);
    EXPECT_EQ(applied->date, calibration.date);
    // Compared without tolerance: the gain must survive being written to the record and read back
    // with no digit lost.
    EXPECT_EQ(applied->constants.adc[1].gain.value, constants->adc[1].gain.value);

    // Kept readings re-analysed with the calibration come out as the calibrated run did, exactly;
    // and the calibrated record re-analysed as it is keeps its values.
    const Result again =
        run_cli({"analyse", path("raw.json"), "--calibration", file, "--report", path("again.json")});
    ASSERT_EQ(again.code, cli::EXIT_OK) << again.err;
    const record::Record again_record = record::load_curves(path("again.json"));
    EXPECT_EQ(again_record.curves.at(0).curve.x, c.curve.x);
    EXPECT_EQ(find_vf(again_record).value, calibrated.value);
    EXPECT_EQ(find_vf(again_record).uncertainty, calibrated.uncertainty);
    // A resistor given to analyse forms the curve anew from its readings: still calibrated.
    for (const Args& options : {Args{}, Args{"--resistor", "100"}}) {
        // No --calibration is given, so the constants have to come from the record itself. The
        // resistor is the 100 the sweep was made with, hence the same vf_1mA is expected both
        // times; the 0 or 2 in a failure message tells which options were in use.
        const Result kept =
            run_cli(Args{"analyse", path("calibrated.json"), "--report", path("kept.json")} + options);
        ASSERT_EQ(kept.code, cli::EXIT_OK) << kept.err;
        EXPECT_EQ(find_vf(record::load_curves(path("kept.json"))).value, calibrated.value) << options.size();
    }
}

TEST_F(CliCalibration, AStepMeasuredAgainReplacesTheEarlierOneAndTheBoardsOwnFileIsMadeInTheDataFolder) {
    for (int i = 0; i < 2; ++i) {
        // Without --calibration the step goes into the board's own file, whose folder does not
        // exist before the first run.
        const Result r = run_cli(calibrate({"open"}, "sim:open"));
        ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
    }
    const std::string own = record::default_calibration_path("simulated");
    EXPECT_EQ(own, path("data") + "/vantrel/calibrations/simulated.json");
    const record::CalibrationFile file = record::load_calibration(own);
    EXPECT_EQ(file.steps.size(), 1U);
    // The file is named after the board's key, "simulated", while the port that was measured is
    // kept beside it.
    EXPECT_EQ(file.board.port, "sim:open");
}

TEST_F(CliCalibration, TheBoardsOwnCalibrationIsFoundAndApplied) {
    const std::string made = path("made.json");
    // Made under another name and then copied, so that the path found in the record at the end
    // shows which of the two files was used.
    calibrate_all(made);
    const std::string own = record::default_calibration_path("simulated");
    // copy_file does not create folders, and nothing has made this one yet in a fresh data folder.
    fs::create_directories(fs::path(own).parent_path());
    fs::copy_file(made, own);

    const Result r = run_cli(va() + CONVERTER_ERRORS + Args{"--report", path("r.json")});
    ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
    // A board with a fresh calibration of its own gets neither notice, the missing one nor the old
    // one.
    EXPECT_EQ(r.err.find("no calibration"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("days old"), std::string::npos) << r.err;
    const auto applied = record::calibration_in(record::load_curves(path("r.json")).curves.at(0).settings);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->path, own);
}

TEST_F(CliCalibration, ARunWithoutACalibrationSaysSoOnlyToAUserWhoCalibrates) {
    const std::string notice = "vantrel-cli: no calibration for this board (vantrel-cli calibrate "
                               "open|short|resistor OHMS makes one)\n";
    // At this point the calibrations folder does not exist, and that absence is what keeps the run
    // silent.
    const Result never = run_cli(va());
    ASSERT_EQ(never.code, cli::EXIT_OK) << never.err;
    EXPECT_EQ(never.err, "") << "one who never calibrated sees what they always saw";

    // The empty folder is the only thing changed between the two runs, so it alone marks the user
    // as one who calibrates.
    fs::create_directories(record::calibrations_folder());
    const Result other = run_cli(va());
    ASSERT_EQ(other.code, cli::EXIT_OK) << other.err;
    EXPECT_EQ(other.err, notice);
    EXPECT_EQ(other.out, never.out) << "the CSV stays as it was";

    // A file given that does not have the steps a correction needs yet.
    const std::string partial = path("partial.json");
    ASSERT_EQ(run_cli(calibrate({"open"}, "sim:open") + Args{"--calibration", partial}).code, cli::EXIT_OK);
    // One step of three is not an error: the sweep still ends with EXIT_OK and gives the same
    // notice as a board with no calibration.
    const Result given = run_cli(va() + Args{"--calibration", partial});
    ASSERT_EQ(given.code, cli::EXIT_OK) << given.err;
    EXPECT_EQ(given.err, notice);
}

TEST_F(CliCalibration, AnOldCalibrationIsSaidToBeOld) {
    const std::string file = path("old.json");
    calibrate_all(file);
    // Loaded once and rewritten per case with only the file's own date changed. The steps keep
    // their recent dates, so the age has to be judged by the file's date.
    record::CalibrationFile old = record::load_calibration(file);
    const struct {
        std::string date;
        bool old;
    } cases[] = {{"2020-01-01T00:00:00Z", true}, {record::utc_now(), false}};
    for (const auto& c : cases) {
        old.date = c.date;
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the run reads it.
        std::ofstream(file, std::ios::trunc) << record::write_calibration(old);
        const Result r = run_cli(va() + Args{"--calibration", file});
        ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
        // Both directions are checked with one line: the notice must appear for 2020 and must be
        // absent for a date of now.
        EXPECT_EQ(r.err.find("the calibration of this board is ") != std::string::npos, c.old)
            << c.date << r.err;
        EXPECT_EQ(r.err.find(" days old\n") != std::string::npos, c.old) << c.date << r.err;
    }
}

TEST_F(CliCalibration, WhatCannotBeUsedIsRefusedBeforeTheBoardIsTouched) {
    // The code 1e9 is far above the 65535 that the expected message names as the limit. The file
    // is written before the table so that several cases can refer to it.
    std::ofstream(path("hostile.json"))
        << "{\"format\": \"vantrel-calibration\", \"format_version\": 1, \"board\": "
           "{\"key\": \"x\"}, \"date\": \"2026-12-18T09:00:00Z\", \"steps\": "
           "[{\"step\": \"open\", \"date\": \"2026-12-18T09:00:00Z\", \"readings\": "
           "{\"channels\": [0, 1], \"dac0\": [300], \"codes\": [1e9, 0]}}]}";
    // A command line with a missing or unknown step or option ends in EXIT_USAGE, a value or file
    // that cannot be accepted in EXIT_INVALID_INPUT. In the case "a CSV to analyse" curve.csv does
    // not exist yet, so the message about the codes shows that the calibration file is judged
    // first.
    const struct {
        std::string name;
        Args args;
        int code;
        std::string says;
    } cases[] = {
        {"a hostile file", va() + Args{"--calibration", path("hostile.json")}, cli::EXIT_INVALID_INPUT,
         "0 to 65535"},
        {"a missing file", va() + Args{"--calibration", path("none.json")}, cli::EXIT_INVALID_INPUT,
         "none.json"},
        {"a CSV to analyse",
         {"analyse", path("curve.csv"), "--measurement", "va", "--calibration", path("hostile.json")},
         cli::EXIT_INVALID_INPUT,
         "0 to 65535"},
        {"no step",
         {"calibrate", "--simulate", "--port", "sim:open"},
         cli::EXIT_USAGE,
         "open, short or resistor"},
        {"an unknown step", calibrate({"closed"}, "sim:open"), cli::EXIT_USAGE, "the steps are"},
        {"a resistor without ohms", calibrate({"resistor"}, "sim:open"), cli::EXIT_USAGE, "OHMS"},
        {"no ohms", calibrate({"resistor", "0"}, "sim:open"), cli::EXIT_INVALID_INPUT, "above 0"},
        {"ohms not a number", calibrate({"resistor", "1k"}, "sim:open"), cli::EXIT_INVALID_INPUT, "above 0"},
        {"a tolerance out of range", calibrate({"resistor", "1000"}, "sim:open") + Args{"--tolerance", "100"},
         cli::EXIT_INVALID_INPUT, "--tolerance"},
        {"a tolerance without a resistor", calibrate({"open"}, "sim:open") + Args{"--tolerance", "1"},
         cli::EXIT_INVALID_INPUT, "--tolerance"},
        {"no port", {"calibrate", "open"}, cli::EXIT_INVALID_INPUT, "--port"},
        {"into a hostile file", calibrate({"open"}, "sim:open") + Args{"--calibration", path("hostile.json")},
         cli::EXIT_INVALID_INPUT, "0 to 65535"},
        {"the custom sweep", {"custom", "--calibration", path("x.json")}, cli::EXIT_USAGE, "unknown option"},
    };
    for (const auto& c : cases) {
        const Result r = run_cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        // Exactly one newline, so a refusal is one line with no usage text or second message after
        // it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    }
    // The CSV is refused for what it is, once its calibration file is one.
    calibrate_all(path("good.json"));
    ASSERT_EQ(run_cli(va() + Args{"--output", path("curve.csv")}).code, cli::EXIT_OK);
    const Result csv =
        run_cli({"analyse", path("curve.csv"), "--measurement", "va", "--calibration", path("good.json")});
    // Now the CSV exists and the calibration is complete, which leaves the lack of readings in a
    // CSV as the reason for refusal.
    EXPECT_EQ(csv.code, cli::EXIT_INVALID_INPUT);
    EXPECT_NE(csv.err.find("keep no readings"), std::string::npos) << csv.err;
    // The earlier run that named a missing calibration file must not have made one.
    EXPECT_FALSE(fs::exists(path("none.json")));
}

TEST_F(CliCalibration, AStepThatDoesNotWorkOutLeavesTheFileAsItWas) {
    const std::string file = path("board.json");
    // Two good steps first, so there is something in the file that a failed third could damage.
    ASSERT_EQ(run_cli(calibrate({"open"}, "sim:open") + Args{"--calibration", file}).code, cli::EXIT_OK);
    ASSERT_EQ(run_cli(calibrate({"short"}, "sim:short") + Args{"--calibration", file}).code, cli::EXIT_OK);
    std::ifstream in(file);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The resistor step with nothing in the socket.
    const Result r = run_cli(calibrate({"resistor", "1000"}, "sim:open") + Args{"--calibration", file});
    // The arguments are valid and the measurement is what fails, hence EXIT_FAILED and not
    // EXIT_INVALID_INPUT.
    EXPECT_EQ(r.code, cli::EXIT_FAILED);
    EXPECT_NE(r.err.find("is unchanged"), std::string::npos) << r.err;
    std::ifstream after_in(file);
    const std::string after((std::istreambuf_iterator<char>(after_in)), std::istreambuf_iterator<char>());
    // Compared as whole text, so rewriting the same steps with a new date would be noticed too.
    EXPECT_EQ(after, before);
}

} // namespace
