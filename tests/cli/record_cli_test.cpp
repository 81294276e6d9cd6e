// vantrel-cli's record and reference: --report writes a record that `analyse` reads back,
// --reference/--tolerance sort parts by exit status, and a bad option or reference file is
// refused before the board is touched.

#include "analysis/analysis.h"
#include "cli/analyse.h"
#include "cli/app.h"
#include "files/csv.h"
#include "record/record.h"
#include "run_cli.h"
#include "sim/sim.h"
#include "work/work.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using cli_testing::Result;
using cli_testing::run_cli;

// The arguments of one simulated sweep from 0 to 3300 in steps of 20 through a 100 ohm resistor.
// Callers vary only the part (port) and the seed, and append further options with the operator
// below. No --output is given, so the CSV goes to standard output unless a test adds one.
std::vector<std::string> va(const std::string& port, const std::string& seed) {
    return {"va", "--simulate", "--port", port,     "--resistor", "100",    "--start",
            "0",  "--stop",     "3300",   "--step", "20",         "--seed", seed};
}

// Joins two argument lists. The left one is taken by value, so the caller's list stays as it was.
// A bare braced list cannot be an operand of +, which is why the tests spell out
// std::vector<std::string> on the right.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives each test an empty folder of its own for the CSVs, records and links it makes. Inputs are
// written there directly, and the command gets their absolute paths.
class CliRecord : public testing::Test {
protected:
    // The process id keeps test programs that run side by side out of each other's folder. Tests
    // within one process share the name, so each depends on the TearDown of the one before it.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vantrel-cli-record-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    // Runs also after a failed ASSERT in the test body. remove_all deletes a symbolic link itself
    // and does not follow it.
    void TearDown() override { fs::remove_all(dir_); }
    // Only composes the name; nothing is created. Tests use that to name files and folders that
    // must be missing.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// A good part is measured once and then serves as the reference for two others: the same diode
// under another seed, which has to pass, and an LED, which has to fail. Both kinds of reference
// file, record and CSV, must lead to the same verdicts.
TEST_F(CliRecord, AnotherSeedOfTheSameDiodePassesAndAnLedFailsWithNine) {
    // One run writes both files, so the two references hold the same readings and a differing
    // verdict can only come from how each is read.
    const Result reference =
        run_cli(va("sim:diode", "1") +
                std::vector<std::string>{"--report", path("good.json"), "--output", path("good.csv")});
    // ASSERT and not EXPECT: without these files, every comparison below would fail for the wrong
    // reason.
    ASSERT_EQ(reference.code, cli::EXIT_OK) << reference.err;
    for (const char* file : {"good.json", "good.csv"}) {
        SCOPED_TRACE(file);
        const Result same = run_cli(va("sim:diode", "2") +
                                    std::vector<std::string>{"--reference", path(file), "--tolerance", "5"});
        EXPECT_EQ(same.code, cli::EXIT_OK) << same.err;
        EXPECT_NE(same.err.find("within 5 %"), std::string::npos) << same.err;

        // Same seed and options as the passing run, so the part is the only difference. Being out
        // of tolerance changes the exit status but does not hold back the curve, which is on
        // standard output because no --output is given.
        const Result led = run_cli(va("sim:led", "2") +
                                   std::vector<std::string>{"--reference", path(file), "--tolerance", "5"});
        EXPECT_EQ(led.code, cli::EXIT_OUT_OF_TOLERANCE) << led.err;
        EXPECT_NE(led.err.find("OUT OF TOLERANCE (5 %)"), std::string::npos) << led.err;
        EXPECT_FALSE(led.out.empty()) << "the CSV is still written";
    }
}

// Curves that cannot be judged against the tolerance neither pass nor fail: their own status.
TEST_F(CliRecord, CurvesThatCannotBeJudgedNeverPass) {
    // The sweep stops at 3300 and this reference starts at x = 5000, so the two curves share no
    // stretch of x to compare on.
    std::ofstream(path("far.csv")) << "5000.0,6000.0\r\n1.0,2.0\r\n";
    // Points that share an x average to near the largest double, far above the measured curve; a
    // measured curve scaled to near its negative leaves a deviation beyond it.
    std::ofstream(path("huge.csv")) << "0,0,3300,3300\r\n1e308,1e308,1e308,1e308\r\n";
    // Each value here is finite; only the difference overflows. A reading of 1 mA times -1e308 is
    // -1e308, and 1.7e308 - (-1e308) = 2.7e308 lies above the largest double, about 1.8e308.
    std::ofstream(path("beyond.csv")) << "0,3300\r\n1.7e308,1.7e308\r\n";
    // huge.csv is the case that can be judged. Its two points at each x would add up to 2e308,
    // which is infinity, so the expected 1e+308 needs an average that never forms that sum. The
    // measured currents are negligible beside it, which makes the deviation 100 % of the
    // reference, well over 5 %.
    const struct {
        const char* reference;
        std::vector<std::string> extra;
        int code;
        const char* said;
    } cases[] = {
        {"far.csv",
         {},
         cli::EXIT_CANNOT_COMPARE,
         "no common x range; cannot be judged against the tolerance (5 %)"},
        {"huge.csv", {}, cli::EXIT_OUT_OF_TOLERANCE, "max 1e+308 mA (100.000 %)"},
        {"beyond.csv",
         {"--y-multiplier", "-1e308"},
         cli::EXIT_CANNOT_COMPARE,
         "the deviation is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        std::vector<std::string> args = va("sim:diode", "1");
        // The tolerance is the same for all cases; what differs is the reference and, for
        // beyond.csv, the multiplier added after it.
        args.insert(args.end(), {"--reference", path(c.reference), "--tolerance", "5"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = run_cli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // A NaN compares false with any limit, so a check written as "deviation > tolerance" would
        // let it pass. The search covers the whole text, paths included, so no file name used here
        // may contain "nan".
        EXPECT_EQ(r.err.find("nan"), std::string::npos) << r.err;
    }
}

// A record whose settings break the measurement's rules is refused as those options would be.
TEST_F(CliRecord, AnalyseRefusesARecordWhoseSettingsBreakTheRules) {
    // Five sound points and one bad setting, so the resistor is the only thing to refuse.
    std::ofstream(path("broken.json"))
        << R"({"format": "vantrel-record", "format_version": 1, "measurement": "va", "curves": [)"
           R"({"x": [1, 2, 3, 4, 5], "y": [1, 2, 3, 4, 5], "settings": {"resistor": -5}}]})";
    // No --measurement is needed: the record names its own, and the rules applied to its settings
    // are those of that measurement.
    const Result r = run_cli({"analyse", path("broken.json")});
    EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT);
    // The message leads to the value by its place in the document, curves[0].settings, since there
    // is no command-line option to name.
    EXPECT_NE(r.err.find("curves[0].settings: resistor -5.0 breaks the rule resistor > 0"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

// Asking for a report must not change a byte of the CSV. The two runs can be compared because they
// use the same seed and the simulated readings repeat with it.
TEST_F(CliRecord, TheAdditionsLeaveTheCsvAsItWas) {
    const Result plain = run_cli(va("sim:diode", "3"));
    const Result extra = run_cli(va("sim:diode", "3") + std::vector<std::string>{"--report", path("r.json")});
    ASSERT_EQ(extra.code, cli::EXIT_OK) << extra.err;
    EXPECT_EQ(extra.out, plain.out);
}

// Follows one run through the whole chain: measured, written as a record, loaded, compared with
// the CSV of the same run, then analysed and written again. The multiplier of 1000 is there to
// tell apart the curve as measured and the curve as shown.
TEST_F(CliRecord, AReportHoldsTheRunAndAnalyseReadsItBack) {
    const Result run = run_cli(va("sim:diode", "1") + std::vector<std::string>{"--report", path("run.json"),
                                                                               "--y-multiplier", "1000"});
    ASSERT_EQ(run.code, cli::EXIT_OK) << run.err;
    const record::Record r = record::load_curves(path("run.json"), "va");
    ASSERT_EQ(r.curves.size(), 1u);
    // read_csv is given the text from standard output, not a path; the run had no --output.
    const auto csv = files::read_csv(run.out);
    ASSERT_EQ(csv.size(), 1u);
    // The record keeps the curve as measured; the CSV shows it multiplied.
    EXPECT_EQ(work::shown_curve(r.curves[0]).x, csv[0].x);
    // The comparison is exact, so the CSV text has to read back to the very doubles that
    // shown_curve makes from the record's readings and its multiplier.
    EXPECT_EQ(work::shown_curve(r.curves[0]).y, csv[0].y);
    EXPECT_EQ(r.curves[0].curve.readings.points(), csv[0].x.size());
    // The unit stays that of the measurement although the shown values are multiplied by 1000.
    EXPECT_EQ(r.curves[0].y_unit, "mA");
    EXPECT_EQ(r.curves[0].port, "sim:diode");
    // at() throws when a setting is missing and std::get throws when it is held as another type,
    // so these lines check the presence and the type as well as the number.
    EXPECT_EQ(std::get<double>(r.curves[0].settings.at("resistor")), 100);
    EXPECT_EQ(std::get<double>(r.curves[0].settings.at("y-multiplier")), 1000);
    EXPECT_EQ(std::get<double>(r.curves[0].settings.at("seed")), 1);

    const Result analysed = run_cli({"analyse", path("run.json"), "--report", path("again.json")});
    ASSERT_EQ(analysed.code, cli::EXIT_OK) << analysed.err;
    // rfind with position 0 can match only at the very start, so this tests a prefix without
    // searching the rest of the output.
    EXPECT_EQ(analysed.out.rfind("curve 1: sim:diode (", 0), 0u) << analysed.out;
    const record::Record again = record::load_curves(path("again.json"), "va");
    // Comparing the written text covers everything a record puts in its file, so a field lost or
    // altered on the way through analyse shows up here without being listed.
    EXPECT_EQ(record::write_record(again), record::write_record(r)) << "same curves, same analysis";
}

// Every case has to end with one line of explanation and no port opened. The files cover a
// reference that is malformed, empty, without a finite point, too long, of another measurement or
// missing; the other cases are options that contradict each other or are out of range.
TEST_F(CliRecord, BadOptionsAndReferencesAreRefusedBeforeTheBoardIsTouched) {
    // The first line holds two x and the second only one y, so the pair does not make a curve.
    std::ofstream(path("bad.csv")) << "1.0,2.0\r\n1.0\r\n";
    std::ofstream(path("empty.csv")) << "";
    // Nothing such a reference holds can be compared: every part would fail after being measured.
    std::ofstream(path("nan.csv")) << "nan,nan\r\n1.0,2.0\r\n";
    // Four blank lines are two curves without points, which is a different refusal from a file
    // that holds no curve at all.
    std::ofstream(path("blank.csv")) << "\r\n\r\n\r\n\r\n";
    std::ofstream(path("inf.csv")) << "inf,-inf\r\n1.0,2.0\r\n";
    // A curve takes two lines, one of x and one of y: 200,002 lines make 100,001 curves, one above
    // the limit of 100,000.
    std::ofstream(path("lines.csv")) << std::string(200'002, '\n'); // one curve too many, all empty
    // A well-formed record with one finite point, so that the only ground for refusing it is its
    // measurement.
    record::Record other;
    other.measurement = "nmos-output";
    other.curves.push_back({"", {{1}, {1}}, "", ""});
    std::ofstream(path("other.json")) << record::write_record(other);
    // Two cases show more than their message. With "--report -" and no --output, both the report
    // and the CSV would go to standard output. With "--tolerance -1", the reference is bad.csv,
    // yet the tolerance is what gets reported: option values are checked before the reference file
    // is.
    const struct {
        std::vector<std::string> extra;
        int code;
        const char* message;
    } cases[] = {
        {{"--reference", path("bad.csv")},
         cli::EXIT_INVALID_INPUT,
         "bad.csv: lines 1 and 2 (curve 1) hold 2 x"},
        {{"--reference", path("empty.csv")}, cli::EXIT_INVALID_INPUT, "empty.csv: holds no curve"},
        {{"--reference", path("nan.csv")},
         cli::EXIT_INVALID_INPUT,
         "nan.csv: its first curve has no point with a finite x and y to compare with"},
        {{"--reference", path("blank.csv")},
         cli::EXIT_INVALID_INPUT,
         "blank.csv: its first curve has no point"},
        {{"--reference", path("inf.csv"), "--tolerance", "5"},
         cli::EXIT_INVALID_INPUT,
         "inf.csv: its first curve has no point"},
        {{"--reference", path("lines.csv")},
         cli::EXIT_INVALID_INPUT,
         "lines.csv: holds 100001 curves; at most 100000 are read"},
        {{"--reference", path("other.json")}, cli::EXIT_INVALID_INPUT, "a record of nmos-output, not of va"},
        {{"--reference", path("missing.json")}, cli::EXIT_INVALID_INPUT, "missing.json: No such file"},
        {{"--tolerance", "5"}, cli::EXIT_INVALID_INPUT, "--tolerance needs --reference"},
        {{"--reference", path("bad.csv"), "--tolerance", "-1"},
         cli::EXIT_INVALID_INPUT,
         "--tolerance '-1' is not"},
        {{"--report", "-"}, cli::EXIT_INVALID_INPUT, "--report and --output name the same file"},
        {{"--report", path("x"), "--output", dir_.string() + "/./x"},
         cli::EXIT_INVALID_INPUT,
         "--report and --output name the same file"},
    };
    bool opened = false;
    // The opener notes the call and then hands out a working link, so a run that wrongly gets this
    // far goes on normally and is caught by the checks in the loop.
    const measure::LinkOpener watch = [&opened](const std::string& port) {
        opened = true;
        return sim::open_simulated_link(port, {}, 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = run_cli(va("sim:diode", "1") + c.extra, watch);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Exactly one line end: the refusal is a single line, with no usage text or second error
        // after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The flag is never reset between cases; once a port has been opened, the cases after it
        // fail here too.
        EXPECT_FALSE(opened);
    }
}

// A report that could never be written is refused before measuring, as --output is; one that
// fails as it is written (a full device) is exit 7.
TEST_F(CliRecord, AReportIntoAMissingFolderIsRefusedFirstAndOneThatCannotBeWrittenIsExitSeven) {
    // Two failures told apart by when they can be known. A missing folder can be seen beforehand
    // and gives the status for invalid input; a device that is full shows it only once bytes are
    // written, after the measurement.
    bool opened = false;
    const measure::LinkOpener watch = [&opened](const std::string& port) {
        opened = true;
        return sim::open_simulated_link(port, {}, 1);
    };
    Result r =
        run_cli(va("sim:diode", "1") + std::vector<std::string>{"--report", path("no/such/dir.json")}, watch);
    EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT);
    // Both "no" and "no/such" are missing; the message names the folder that would directly hold
    // the file.
    EXPECT_NE(r.err.find("--report '" + path("no/such/dir.json") + "': the folder " + path("no/such") +
                         " does not exist"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(opened);

    // Linux's /dev/full can be opened but refuses every write with ENOSPC, so this path gets
    // through the checks made before measuring.
    r = run_cli(va("sim:diode", "1") + std::vector<std::string>{"--report", "/dev/full"}, watch);
    EXPECT_EQ(r.code, cli::EXIT_OUTPUT_FAILED);
    // The system's reason is part of the message, so the error code has to be kept from the failed
    // write until the text is made.
    EXPECT_NE(r.err.find("Could not save the report! (/dev/full: No space left on device)"),
              std::string::npos)
        << r.err;
}

// Leaving out FILE is a usage error with a status of its own, while a FILE with unsuitable options
// is invalid input. A CSV does not say what it measured, so --measurement is required for it, has
// to name a measurement with curves, and decides which resistor options are accepted.
TEST_F(CliRecord, AnalyseNeedsAFileAndToKnowWhatItMeasured) {
    std::ofstream(path("curve.csv")) << "1.0,2.0\r\n0.5,0.25\r\n";
    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"analyse"}, cli::EXIT_USAGE, "analyse needs the FILE"},
        {{"analyse", path("curve.csv")}, cli::EXIT_INVALID_INPUT, "give --measurement"},
        {{"analyse", path("curve.csv"), "--measurement", "npn-beta"},
         cli::EXIT_INVALID_INPUT,
         "'npn-beta' is not a curve measurement"},
        {{"analyse", path("curve.csv"), "--measurement", "va"}, cli::EXIT_OK, ""},
        {{"analyse", path("curve.csv"), "--measurement", "va", "--resistor", "x"},
         cli::EXIT_INVALID_INPUT,
         "--resistor 'x' is not a finite decimal number"},
        {{"analyse", path("curve.csv"), "--measurement", "va", "--drain-resistor", "100"},
         cli::EXIT_INVALID_INPUT,
         "--drain-resistor is not a field of va"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = run_cli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A CSV exported long ago says nothing of its circuit: given the sense resistor, it analyses as
// the run's own record does.
TEST_F(CliRecord, AnOldCsvAnalysesOnceItsResistorIsGiven) {
    // The CSV carries only the numbers; the 100 ohm passed to the sweep is not in it.
    const Result run = run_cli(va("sim:diode", "1") + std::vector<std::string>{"--output", path("old.csv")});
    ASSERT_EQ(run.code, cli::EXIT_OK) << run.err;
    const Result bare = run_cli({"analyse", path("old.csv"), "--measurement", "va"});
    // Without the resistor no ideality of 1.something may be printed. The run of spaces is the
    // table's column, so a change of its width has to be made in this text and in the one below.
    EXPECT_EQ(bare.out.find("ideality                 1."), std::string::npos) << bare.out;
    // The same 100 ohm as in va(), so the diode's parameters can be worked out from the bare
    // curve.
    const Result given = run_cli({"analyse", path("old.csv"), "--measurement", "va", "--resistor", "100"});
    ASSERT_EQ(given.code, cli::EXIT_OK) << given.err;
    EXPECT_NE(given.out.find("ideality                 1.7"), std::string::npos) << given.out;
}

// Nothing to analyse is an error that says so, not an empty success; and the resistors given
// on the command line obey the measurement's rules as the curve commands' do.
TEST_F(CliRecord, AnalyseRefusesNothingAnUnknownMeasurementAndABrokenRule) {
    std::ofstream(path("empty.csv")) << "";
    // Built through write_record so that the file is a valid record in all but its lack of curves.
    record::Record none;
    none.measurement = "va";
    std::ofstream(path("none.json")) << record::write_record(none);
    // This record and the next have no curves either, yet the expected messages are about the
    // measurement: that is checked before the curves are counted.
    std::ofstream(path("unknown.json"))
        << R"({"format": "vantrel-record", "format_version": 1, "measurement": "sweep", "curves": []})";
    std::ofstream(path("beta.json"))
        << R"({"format": "vantrel-record", "format_version": 1, "measurement": "npn-beta", "curves": []})";
    std::ofstream(path("curve.csv")) << "1.0,2.0\r\n0.5,0.25\r\n";
    // The rules differ between resistors: the collector resistor must only not be zero, while the
    // base resistor must be above zero. Zero is therefore the value that breaks both. An option
    // that belongs to another measurement is refused even when its value is sound.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"analyse", path("empty.csv"), "--measurement", "va"}, "empty.csv: holds no curve"},
        {{"analyse", path("none.json")}, "none.json: holds no curve"},
        {{"analyse", path("unknown.json")}, "a record of 'sweep', which is no measurement of this program"},
        {{"analyse", path("beta.json")}, "a record of npn-beta, which has no curves"},
        {{"analyse", path("curve.csv"), "--measurement", "va", "--resistor", "-100"},
         "Invalid input value! --resistor -100 breaks the rule resistor > 0"},
        {{"analyse", path("curve.csv"), "--measurement", "npn-output", "--collector-resistor", "0"},
         "Invalid input value! --collector-resistor 0 breaks the rule collector-resistor != 0"},
        {{"analyse", path("curve.csv"), "--measurement", "npn-output", "--base-resistor", "0"},
         "Invalid input value! --base-resistor 0 breaks the rule base-resistor > 0"},
        {{"analyse", path("curve.csv"), "--measurement", "va", "--base-resistor", "1000"},
         "--base-resistor is not a field of va"},
        {{"analyse", path("curve.csv"), "--measurement", "npn-transfer", "--base-current", "0.01"},
         "--base-current is not a field of npn-transfer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = run_cli(c.args);
        EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A CSV whose name is not UTF-8 (Latin-1 "café.csv") labels its curves by that name; the record
// written from it keeps the name's bytes escaped and reads back.
TEST_F(CliRecord, ARecordMadeFromAFileWithANonUtf8NameReadsBack) {
    // In UTF-8 the byte 0xE9 has to be followed by continuation bytes, and "." is not one, so the
    // name is invalid as UTF-8. The escape ends at the dot because a dot is no hexadecimal digit.
    const std::string latin1 = path("caf\xe9.csv");
    const Result run = run_cli(va("sim:diode", "1") + std::vector<std::string>{"--output", latin1});
    ASSERT_EQ(run.code, cli::EXIT_OK) << run.err;
    const Result made =
        run_cli({"analyse", latin1, "--measurement", "va", "--resistor", "100", "--report", path("r.json")});
    ASSERT_EQ(made.code, cli::EXIT_OK) << made.err;
    // Neither --measurement nor --resistor is given this time: both must come from the record, or
    // the ideality checked below would be missing.
    const Result again = run_cli({"analyse", path("r.json")});
    ASSERT_EQ(again.code, cli::EXIT_OK) << again.err;
    // The doubled backslash stands for one, so the output holds the four visible characters \xe9
    // and not the byte. The 1 after the name is the curve's number within the CSV.
    EXPECT_EQ(again.out.rfind("curve 1: caf\\xe9.csv 1 (", 0), 0u) << again.out;
    EXPECT_NE(again.out.find("ideality                 1.7"), std::string::npos) << again.out;
}

// Two names of one file — hard links, a symbolic link — are one file: the report would replace
// the CSV. Refused before the board is touched.
TEST_F(CliRecord, AReportAndAnOutputThatAreOneFileAreRefused) {
    std::ofstream(path("a.csv")) << "";
    // A hard link has a path of its own that resolves to nothing else, so comparing resolved paths
    // cannot reveal it; the identity of the file on disk has to be compared. The symbolic link, in
    // contrast, does resolve to a.csv.
    fs::create_hard_link(path("a.csv"), path("a.json"));
    fs::create_symlink(path("a.csv"), path("s.json"));
    for (const char* report : {"a.json", "s.json"}) {
        SCOPED_TRACE(report);
        bool opened = false;
        const Result r = run_cli(va("sim:diode", "1") + std::vector<std::string>{"--output", path("a.csv"),
                                                                                 "--report", path(report)},
                                 [&opened](const std::string& port) {
                                     opened = true;
                                     return sim::open_simulated_link(port, {}, 1);
                                 });
        EXPECT_EQ(r.code, cli::EXIT_INVALID_INPUT);
        EXPECT_NE(r.err.find("--report and --output name the same file"), std::string::npos) << r.err;
        EXPECT_FALSE(opened);
        // Still two names for one file. Had a.csv been replaced by a new file, the count would
        // have dropped to 1. The symbolic link is not counted.
        EXPECT_EQ(fs::hard_link_count(path("a.csv")), 2u);
    }
}

// What a file says is shown, never obeyed: a label that would clear the terminal and set its
// title prints as the escapes it holds, a NUL as "\x00".
TEST_F(CliRecord, AnalysePrintsControlCodesFromTheFileEscaped) {
    std::ofstream(path("\x1b]0;name.json"))
        << R"({"format": "vantrel-record", "format_version": 1, "measurement": "va", "curves": [{"label": "\u001b[2J\u001b]0;owned\u0007\u0000", "x": [1], "y": [1]},
                                            {"port": "/dev/tty\u009b1m", "x": [], "y": []}]})";
    std::ofstream(path("curve.csv")) << "1.0\r\n1.0\r\n";
    const Result r = run_cli({"analyse", path("\x1b]0;name.json")});
    ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("curve 1: \\x1b[2J\\x1b]0;owned\\x07\\x00 (1 points)\n"), std::string::npos)
        << r.out;
    // U+009B is a control character that some terminals take as the start of a sequence. It is two
    // bytes in UTF-8, c2 9b, and each is printed as an escape. This curve has no label, so its
    // port is shown.
    EXPECT_NE(r.out.find("curve 2: /dev/tty\\xc2\\x9b1m (0 points)\n"), std::string::npos) << r.out;
    // The folder does not exist, so the error has to quote a path that contains an escape
    // character.
    const Result named =
        run_cli({"analyse", path("curve.csv"), "--measurement", "va", "--report", path("new\x1b[2J/r.json")});
    EXPECT_NE(named.err.find("new\\x1b[2J"), std::string::npos) << named.err;
    for (const std::string& text : {r.out, r.err, named.out, named.err}) {
        // The length 3 is needed for the NUL: built from the literal alone, the string would end
        // before it and only the other two characters would be looked for.
        EXPECT_EQ(text.find_first_of(std::string("\x1b\x07\0", 3)), std::string::npos) << text;
    }
}

// The work of analyse grows with the number of curves, not with its square: 100 000 curves, the
// most a file may hold, each with its line. (Its time is in the reading benchmark.)
TEST_F(CliRecord, AnalyseReadsAHundredThousandEmptyCurves) {
    // The document is put together as text, with a comma before every curve but the first. At
    // exactly 100,000 curves it must still be accepted.
    std::string text =
        R"({"format": "vantrel-record", "format_version": 1, "measurement": "va", "curves": [)";
    for (int i = 0; i < 100'000; ++i) {
        text += i ? R"(,{"x":[],"y":[]})" : R"({"x":[],"y":[]})";
    }
    std::ofstream(path("empty.json")) << text << "]}\n";
    const Result r = run_cli({"analyse", path("empty.json"), "--resistor", "100"});
    ASSERT_EQ(r.code, cli::EXIT_OK) << r.err;
    // The first heading has no line end before it, so the search below cannot find it and it is
    // counted here.
    std::size_t curves = r.out.starts_with("curve 1 (0 points)\n") ? 1 : 0;
    // Looking for the line end together with "curve " counts headings only at the start of a line.
    // The ++at steps past the match; without it the same one would be found forever.
    for (std::size_t at = 0; (at = r.out.find("\ncurve ", at)) != std::string::npos; ++at) {
        ++curves;
    }
    EXPECT_EQ(curves, 100'000u);
    EXPECT_NE(r.out.find("\ncurve 100000 (0 points)\n"), std::string::npos);
}

// Files as spreadsheets and other programs write them: a byte-order mark, CR-only line ends;
// and a JSON document that is no record says what it is.
TEST_F(CliRecord, AnalyseReadsCommonVariantsAndSaysWhatAForeignDocumentIs) {
    // The literal is split after the byte-order mark because a hexadecimal escape takes every hex
    // digit that follows: \xbf and 1.0 in one piece would be read as \xbf1.
    std::ofstream(path("bom.csv")) << "\xef\xbb\xbf"
                                      "1.0,2.0\r\n0.5,0.25\r\n";
    std::ofstream(path("mac.csv")) << "1.0,2.0\r0.5,0.25\r";
    std::ofstream(path("list.json")) << "[{\"x\": [1], \"y\": [2]}]\n";
    for (const char* name : {"bom.csv", "mac.csv"}) {
        SCOPED_TRACE(name);
        const Result r = run_cli({"analyse", path(name), "--measurement", "va"});
        EXPECT_EQ(r.code, cli::EXIT_OK) << r.err;
        // Two points from both files mean that the mark did not spoil the first number and that a
        // lone CR ended the line of x.
        EXPECT_NE(r.out.find("(2 points)"), std::string::npos) << r.out;
    }
    // Giving --measurement does not turn a foreign JSON document into something readable; it is
    // still refused, with the kind of value it holds.
    const Result list = run_cli({"analyse", path("list.json"), "--measurement", "va"});
    EXPECT_EQ(list.code, cli::EXIT_INVALID_INPUT);
    EXPECT_NE(list.err.find("list.json: not a record: the document is an array, not an object"),
              std::string::npos)
        << list.err;
}

// A fault of the program ends the command with its message and status 5, never as a crash.
// Curves of several files share one figure; each legend entry names its file once, with the curve's
// own label or number where the file holds more than one.
TEST_F(CliRecord, AnalysePlotNamesEachCurveByItsFileOnce) {
    ASSERT_EQ(run_cli(va("sim:diode", "1") + std::vector<std::string>{"--output", path("one.csv")}).code,
              cli::EXIT_OK);
    {
        // The block closes the stream, so the two curves are on disk before analyse reads them.
        std::ofstream two(path("two.csv"));
        two << "0,100,200\n0,1,2\n0,100,200\n0,2,4\n";
    }
    std::vector<std::string> labels;
    std::ostringstream out, err;
    // The plot callback stands in for the drawing: it keeps the legend entries it is given and
    // reports success, so no picture is made. The opener at the end is left empty because analyse
    // measures nothing.
    cli::Environment env{out,
                         err,
                         false,
                         {},
                         [&](const std::string&, const auto&, const auto&, const auto& given,
                             const std::string&, const std::string&, std::string&) {
                             labels = given;
                             return true;
                         },
                         {}};
    ASSERT_EQ(cli::run({"analyse", path("one.csv"), path("two.csv"), "--measurement", "va", "--resistor",
                        "100", "--plot", path("both.png")},
                       env),
              cli::EXIT_OK)
        << err.str();
    // A file with a single curve is known by its name alone; the two curves of two.csv need their
    // number after it.
    EXPECT_EQ(labels, (std::vector<std::string>{"one.csv", "two.csv: curve 1", "two.csv: curve 2"}));
}

// Throws from two callbacks, the one that opens the port and the one that plots. Both must come
// back from cli::run as EXIT_FAILED with the exception's text, under a different heading for each
// stage.
TEST(CliErrors, AnyOtherExceptionIsAFailureWithItsMessage) {
    std::ostringstream out, err;
    cli::Environment env{
        out, err, false, {}, {}, [](const std::string&) -> std::unique_ptr<communication::SerialLink> {
            // out_of_range is a logic_error, not a runtime_error, so a handler for runtime errors
            // alone would let it through.
            throw std::out_of_range("no form value named start");
        }};
    EXPECT_EQ(
        cli::run({"va", "--port", "p", "--resistor", "100", "--start", "0", "--stop", "10", "--step", "5"},
                 env),
        cli::EXIT_FAILED);
    EXPECT_EQ(err.str(), "vantrel-cli: The measurement failed! (no form value named start)\n");

    std::ostringstream out2, err2;
    // Here the link works and the plot callback throws, so the fault comes after the readings have
    // been taken.
    cli::Environment plotting{out2,
                              err2,
                              false,
                              {},
                              [](const std::string&, const auto&, const auto&, const auto&,
                                 const std::string&, const std::string&,
                                 std::string&) -> bool { throw std::logic_error("no axes"); },
                              [](const std::string& port) { return sim::open_simulated_link(port, {}, 1); }};
    EXPECT_EQ(cli::run(va("sim:diode", "1") + std::vector<std::string>{"--plot", "/tmp/never.png"}, plotting),
              cli::EXIT_FAILED);
    EXPECT_NE(err2.str().find("vantrel-cli: The command failed! (no axes)\n"), std::string::npos)
        << err2.str();
}

// Calls print_parameters directly, without a command or a file, on one parameter at a time.
TEST(CliParameters, EachValueIsRoundedToItsUncertaintyAndAMissingOneSaysWhy) {
    // An uncertainty of 0.6 is printed as 0.60 and the value gets the same two decimals, 584.6321
    // becoming 584.63; one of 12 leaves no decimals, so 301.4 becomes 301. An uncertainty of zero
    // prints the value alone, and the space in "0.5 " makes sure no digits follow. A parameter
    // without a value prints its reason instead.
    const struct {
        analysis::Parameter parameter;
        const char* line;
    } cases[] = {
        {{0, "vf_1mA", 584.6321, 0.6, "mV", "diode", "", {}}, "584.63 ± 0.60"},
        {{0, "gain", 301.4, 12, "", "median", "", {}}, "301 ± 12"},
        {{0, "k", 0.5, 0, "mA/V^2", "square-law", "", {}}, "0.5 "},
        {{0, "early_voltage", std::nullopt, 0, "V", "", "the range reaches 3.3 V only", {}},
         "early_voltage            not available (the range reaches 3.3 V only)\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        cli::print_parameters(out, {c.parameter});
        EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
    }
}

} // namespace
