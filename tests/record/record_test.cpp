// The record written and read back bit for bit, the exported CSV file read back as the same
// curves, the settings of a run carried through a record, and records of every format version.

#include "files/csv.h"
#include "files/text.h"
#include "measure/measurements.h"
#include "record/record.h"
#include "record/settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Values whose text is easy to get wrong: one ADC code, shortest forms at both ends of the
// fixed notation, a negative zero, extremes and the non-finite.
const std::vector<double> AWKWARD{0.8056640625, 0.1 + 0.2, -0.0, 1e-05, 1.5e+16, 1e300,  5e-324,
                                  -1241.0,      0.0001,    INF,  -INF,  NaN,     1.0 / 3};

// Builds the record the round-trip tests share. It mixes full and sparse entries so that one pass
// covers both: a curve with awkward values, a label that needs escaping and settings of three
// types, beside a curve with nothing in it. The tests check entries by index, so the order of the
// push_back calls matters to them.
record::Record sample() {
    record::Record r;
    r.measurement = "custom";
    r.program_version = "0.1.0";
    r.date = "2026-12-16T04:45:00Z";
    r.curves.push_back({"run \"1\"\n\\ ü",
                        {AWKWARD, AWKWARD},
                        "mV",
                        "mV",
                        {{"start", 0.0}, {"x", std::string("U_0")}, {"buffer", false}, {"clock", 32.0}},
                        "sim:loopback",
                        "2026-12-16T04:40:00Z"});
    // Settings, port and date are left at their defaults here, which lets the tests check that
    // what was not set comes back as not set.
    r.curves.push_back({"empty", {}, "", ""});
    // Three stepped values stand against two curve indices, and both lists must come back at their
    // own length.
    r.families.push_back({"dac2-voltage", {500, 1000, 1500}, {0, 1}});
    // A parameter without a value carries a note instead. It belongs to curve 1 yet is stored
    // before the one of curve 0, so a reader that sorted by curve would be noticed.
    r.parameters.push_back({1, "gain", std::nullopt, 0, "", "none", "too few points", {}});
    r.parameters.push_back({0, "vf_1mA", 584.6, 0.6, "mV", "diode", "", {}});
    // rms_percent is left unset on purpose: the round-trip test looks for it to be absent
    // afterwards, not zero.
    analysis::Comparison c;
    c.max_deviation = 0.25;
    c.rms_deviation = 0.125;
    c.max_percent = 1.5;
    c.overlap_from = 1;
    c.overlap_to = 3299;
    // Only the first curve gets a comparison, so the second can show that none is made up for it
    // on reading.
    r.curves[0].comparison = record::ComparisonRecord{"good.json", 0, "mA", c, 5.0, true};
    return r;
}

// Compares the doubles as 64-bit patterns, because == would call a NaN unequal to itself and would
// take -0.0 for 0.0. The bit comparison catches a lost sign of zero as well as an error in the
// last digit.
void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // The loop indexes both vectors by the size of the first, so a difference in length has to end
    // the helper here. ASSERT_EQ leaves only this function; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "value " << i;
    }
}

// A board behind a USB-serial bridge is known by its port's stable name and the bridge's serial
// number; a record of curves without them (a simulated board) has not a byte more than before.
TEST(RecordRoundTrip, TheBoardsIdentityIsKeptWhereKnownAndWrittenOnlyThen) {
    record::Record r = sample();
    // Written before the two identity fields are set, so this text shows the form for curves that
    // do not have them.
    const std::string without = record::write_record(r);
    EXPECT_EQ(without.find("port_stable_name"), std::string::npos);
    EXPECT_EQ(without.find("board_serial"), std::string::npos);
    r.curves[0].port_stable_name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3ZP-if00-port0";
    r.curves[0].board_serial = "A10K3ZP";
    const std::string bytes = record::write_record(r);
    const record::Record back = record::read_record(bytes, "custom");
    EXPECT_EQ(back.curves[0].port_stable_name, r.curves[0].port_stable_name);
    EXPECT_EQ(back.curves[0].board_serial, "A10K3ZP");
    // The second curve was given no identity, and must come back with empty strings rather than
    // with those of its neighbour.
    EXPECT_EQ(back.curves[1].port_stable_name, "");
    EXPECT_EQ(back.curves[1].board_serial, "");
    // Writing what was read gives the same text, so the second curve has not gained empty identity
    // keys on the way.
    EXPECT_EQ(record::write_record(back), bytes);
}

TEST(RecordRoundTrip, RecordToBytesToRecordGivesTheSameBytesAndTheSameBits) {
    const std::string bytes = record::write_record(sample());
    const record::Record back = record::read_record(bytes, "custom");
    // Equal text shows that reading loses nothing that was written. It cannot show that something
    // was never written at all, which is why single fields are checked against the sample below.
    EXPECT_EQ(record::write_record(back), bytes);
    // The checks below index curves 0 and 1, so a wrong count must stop the test before they run.
    ASSERT_EQ(back.curves.size(), 2u);
    EXPECT_EQ(back.curves[0].label, "run \"1\"\n\\ ü");
    expect_same_bits(back.curves[0].curve.y, AWKWARD);
    EXPECT_TRUE(back.curves[1].curve.x.empty());
    // Index 0 is "gain", the first parameter pushed, although it belongs to curve 1: the stored
    // order is kept.
    EXPECT_FALSE(back.parameters[0].value.has_value());
    // std::get throws when the variant holds another type, so this line and the next check the
    // type of a setting together with its value. A false that came back as the number 0 would
    // fail.
    EXPECT_EQ(std::get<std::string>(back.curves[0].settings.at("x")), "U_0");
    EXPECT_EQ(std::get<bool>(back.curves[0].settings.at("buffer")), false);
    EXPECT_EQ(back.curves[0].port, "sim:loopback");
    EXPECT_TRUE(back.curves[1].settings.empty());
    ASSERT_EQ(back.families.size(), 1u);
    EXPECT_EQ(back.families[0].values, (std::vector<double>{500, 1000, 1500}));
    EXPECT_EQ(back.families[0].curves, (std::vector<int>{0, 1}));
    const auto& comparison = back.curves[0].comparison;
    // Both the comparison and its pass flag are optional, and the lines below dereference them, so
    // both must be present before the test may go on.
    ASSERT_TRUE(comparison && comparison->pass);
    EXPECT_TRUE(*comparison->pass);
    EXPECT_FALSE(comparison->comparison.rms_percent.has_value());
    EXPECT_FALSE(back.curves[1].comparison);
}

TEST(RecordRoundTrip, ValuesJsonCannotCarryAreWrittenAsTheCsvFilesStrings) {
    const std::string bytes = record::write_record(sample());
    // The three values stand next to each other in AWKWARD, so one search finds them in their
    // order. The quotes are part of the search: a bare inf or nan would not be JSON.
    EXPECT_NE(bytes.find("\"inf\", \"-inf\", \"nan\""), std::string::npos);
    // Again the quotes count: a -0.0 written as a plain number would not match.
    EXPECT_NE(bytes.find("\"-0.0\""), std::string::npos);
}

TEST(RecordCsv, AFileWrittenByExportReadsBackAsTheSameCurves) {
    // The lengths 13, 0 and 2 differ on purpose. The empty curve in the middle must keep its
    // place, or the third curve would come back as the second.
    const std::vector<std::vector<double>> X{AWKWARD, {}, {1, 2}}, Y{AWKWARD, {}, {-0.5, 7}};
    std::ostringstream csv;
    files::write_csv(csv, X, Y);
    const auto curves = files::read_csv(csv.str());
    ASSERT_EQ(curves.size(), 3u);
    for (std::size_t j = 0; j < curves.size(); ++j) {
        // The bits are compared, since the curves contain a NaN and a -0.0 that == would judge
        // wrongly.
        expect_same_bits(curves[j].x, X[j]);
        expect_same_bits(curves[j].y, Y[j]);
    }
    EXPECT_TRUE(files::read_csv("").empty()); // an empty store exports an empty file
}

TEST(RecordCsv, LineFeedsAloneAreAcceptedToo) {
    // Each curve takes two lines, its x values and then its y values: this text is one curve with
    // x = 1, 2 and y = 3, 4, not two curves of one line each.
    const auto curves = files::read_csv("1.0,2.0\n3.0,4.0\n");
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].y, (std::vector<double>{3, 4}));
}

TEST(RecordSettings, ARunsFormAndBoardSettingsComeBackFromItsRecordByTheirOptionNames) {
    const measure::Measurement& m = measure::custom_measurement();
    measure::FormValues values;
    // These are the form's field names, with underscores and a capital X and Y. The record stores
    // the option names instead, with hyphens and small letters, and the checks below follow the
    // values through both directions of that renaming.
    for (auto [key, value] : {std::pair{"dac2_voltage", 1000.0},
                              {"start", 0.0},
                              {"stop", 3300.0},
                              {"step", 10.0},
                              {"X", 2.0},
                              {"Y", 3.0},
                              {"average", 7.0},
                              {"x_multiplier", 2.0},
                              {"y_multiplier", 0.5}}) {
        values.set(key, value);
    }
    record::Record r;
    r.measurement = "custom";
    // The board settings are prescaler index 9, no buffer and an average of 7. The trailing 5 is
    // the seed, and a run given one is recorded with simulate set to true.
    r.curves.push_back({"", {}, "", "", record::settings_of(m, values, {9, false, 7}, 5)});
    const record::Settings& s = r.curves[0].settings;
    // The record keeps the clock as 64, not as the prescaler index 9; board_settings_of must turn
    // it back into that index.
    EXPECT_EQ(std::get<double>(s.at("clock")), 64);
    EXPECT_EQ(std::get<bool>(s.at("buffer")), false);
    EXPECT_EQ(std::get<double>(s.at("dac2-voltage")), 1000);
    EXPECT_EQ(std::get<double>(s.at("x-multiplier")), 2);
    // The form holds the source as the index 3, while the record holds the source's name.
    // Restoring the form therefore means finding the index for that name again.
    EXPECT_EQ(std::get<std::string>(s.at("y")), std::string(measure::CUSTOM_SOURCES[3]));
    EXPECT_EQ(std::get<bool>(s.at("simulate")), true);
    EXPECT_EQ(std::get<double>(s.at("seed")), 5);
    EXPECT_FALSE(s.contains("x_multiplier") || s.contains("dac2_voltage")) << "no window names";

    // The settings take the way through the written text before they are restored, so the names
    // and types in the file are tested too, not just the two conversions in memory.
    const record::Record back = record::read_record(record::write_record(r));
    const measure::FormValues restored = record::form_values_of(m, back.curves[0].settings);
    for (auto key :
         {"dac2_voltage", "start", "stop", "step", "X", "Y", "average", "x_multiplier", "y_multiplier"}) {
        // X and Y are the telling ones here, as they went from an index to a name and back to the
        // index.
        EXPECT_EQ(restored[key], values[key]) << key;
    }
    const measure::BoardSettings board = record::board_settings_of(back.curves[0].settings);
    EXPECT_EQ(board.prescaler_index, 9);
    EXPECT_FALSE(board.buffer);
    // The average is both a form field and a board setting; the two were given the same 7, so they
    // agree in the one stored setting.
    EXPECT_EQ(board.average, 7);
}

TEST(RecordSettings, TheSweepsRemediesAreKeptOnlyWhereTheyWereUsedAndComeBack) {
    const measure::Measurement& m = measure::va_char_measurement();
    // No sweep options are given, so they stay at their defaults, and the loop expects none of the
    // three keys to be stored.
    const record::Settings plain = record::settings_of(m, {}, {8, true, 20});
    for (const auto key : {measure::SETTLE_OPTION, measure::DIRECTION_OPTION, measure::DWELL_OPTION}) {
        EXPECT_FALSE(plain.contains(key)) << key << ": a plain sweep's settings stay as they were";
    }
    // Each of the three options differs from its default here, because an option at its default
    // would leave no key to read back.
    const measure::SweepOptions used{.settle_ms = 20, .direction = measure::Direction::both, .dwell_ms = 150};
    record::Record r;
    r.measurement = "va";
    r.curves.push_back({"", {}, "", "", record::settings_of(m, {}, {8, true, 20, used})});
    const record::Record back = record::read_record(record::write_record(r));
    EXPECT_EQ(std::get<std::string>(back.curves[0].settings.at("direction")), "both");
    // The whole SweepOptions value is compared, so settle time, direction and dwell time must all
    // have survived.
    EXPECT_EQ(record::board_settings_of(back.curves[0].settings).sweep, used);

    // Starts from good settings and spoils all three: a negative settle time, an unknown direction
    // and a dwell time with a fraction. board_settings_of does not throw on them; each falls back
    // to its default, and the result equals an untouched SweepOptions.
    record::Settings odd = back.curves[0].settings;
    odd["settle"] = -5.0;
    odd["direction"] = std::string("sideways");
    odd["dwell"] = 2.5;
    EXPECT_EQ(record::board_settings_of(odd).sweep, measure::SweepOptions{}) << "what no run could have used";
}

// Records written before format versions hold one set of settings under the window's field names.
TEST(RecordVersions, AnOldRecordReadsWithItsSettingsRenamedAndGivenToEachCurve) {
    // The document has no "format" and no "format_version", and it gives port, date, settings and
    // comparison once for the whole file. Reading must spread the first three over both curves and
    // find a single owner for the comparison.
    const std::string old = R"({
  "measurement": "nmos-output",
  "program": {"name": "vantrel", "version": "0.1.0"},
  "date": "2025-03-04T05:06:07Z",
  "port": "sim:nmos-output",
  "settings": {"average": 20, "buffer": true, "clock": 32, "d_resistor": 100, "g_voltage": 1600,
               "start": 0, "step": 20, "stop": 3300, "x_multiplier": 1, "y_multiplier": 1000,
               "seed": 3, "simulate": true},
  "curves": [
    {"label": "U_g = 1600 mV", "x_unit": "mV", "y_unit": "mA", "x": [1, 2], "y": [0.5, 0.75]},
    {"label": "U_g = 1800 mV", "x_unit": "mV", "y_unit": "mA", "x": [1, 2], "y": [1.5, 1.75]}
  ],
  "parameters": [],
  "comparison": {"reference": "ref.csv", "reference_curve": 0, "unit": "mA", "max_deviation": 0.5,
                 "rms_deviation": 0.25, "max_percent": 2, "rms_percent": 1, "overlap_from": 1,
                 "overlap_to": 2, "note": "", "tolerance_percent": null, "pass": null}
}
)";
    const record::Record r = record::read_record(old, "nmos-output");
    // Version 0 stands for a document that names no version.
    EXPECT_EQ(r.format_version, 0);
    ASSERT_EQ(r.curves.size(), 2u);
    for (const record::LabelledCurve& c : r.curves) {
        EXPECT_EQ(c.port, "sim:nmos-output");
        EXPECT_EQ(c.date, "2025-03-04T05:06:07Z");
        // The old field g_voltage must arrive under the option name gate-voltage with its value
        // unchanged; the old name must be gone, as checked below.
        EXPECT_EQ(std::get<double>(c.settings.at("gate-voltage")), 1600);
        EXPECT_EQ(std::get<double>(c.settings.at("drain-resistor")), 100);
        EXPECT_EQ(std::get<double>(c.settings.at("y-multiplier")), 1000);
        EXPECT_EQ(std::get<double>(c.settings.at("seed")), 3);
        EXPECT_FALSE(c.settings.contains("g_voltage"));
    }
    // The stored 1.5 and 1.75 are divided by the y multiplier of 1000, giving 0.0015 and 0.00175.
    // The setting itself stays at 1000, as checked in the loop.
    EXPECT_EQ(r.curves[1].curve.y, (std::vector<double>{0.0015, 0.00175}))
        << "stored multiplied by 1000 then; kept as measured now";
    EXPECT_FALSE(r.curves[0].comparison);
    ASSERT_TRUE(r.curves[1].comparison) << "the comparison was the newest curve's";
    // The deviation keeps its stored 0.5: it is not divided by 1000 along with the y values.
    EXPECT_EQ(r.curves[1].comparison->comparison.max_deviation, 0.5);
    // Written again, it is a record of the present format that reads back the same.
    const std::string again = record::write_record(r);
    // Reading reports the version the document had, but writing always puts down the present one,
    // 2.
    EXPECT_NE(again.find("\"format\": \"vantrel-record\", \"format_version\": 2"), std::string::npos);
    // The second reading must not divide again: 0.0015 would become 0.0000015 and the text would
    // differ.
    EXPECT_EQ(record::write_record(record::read_record(again)), again);
}

// Version 1 stored each curve multiplied by its multipliers, and kept no readings: the upgrade
// divides them back (a multiplier of 0 left nothing to divide), and the units are the
// measurement's.
TEST(RecordVersions, AVersion1RecordsCurvesAreDividedByTheirMultipliers) {
    // The three curves cover the three paths of the upgrade: multipliers that can be divided out,
    // an x multiplier of 0, and no settings at all.
    const std::string v1 = R"({"format": "vantrel-record", "format_version": 1, "measurement": "va",
  "curves": [
    {"x_unit": "mV", "y_unit": "mA", "settings": {"x-multiplier": 2.0, "y-multiplier": 1000.0},
     "x": [2, 4], "y": [500, 250]},
    {"x_unit": "mV", "y_unit": "mA", "settings": {"x-multiplier": 0.0, "y-multiplier": 1.0},
     "x": [0, 0], "y": [1, 2]},
    {"x_unit": "mV", "y_unit": "mA", "x": [5], "y": [6]}]})";
    const record::Record r = record::read_record(v1, "va");
    EXPECT_EQ(r.format_version, 1);
    ASSERT_EQ(r.curves.size(), 3u);
    EXPECT_EQ(r.curves[0].curve.x, (std::vector<double>{1, 2}));
    // 500 and 250 divided by 1000; these quotients are exact in binary, so plain equality will do.
    EXPECT_EQ(r.curves[0].curve.y, (std::vector<double>{0.5, 0.25}));
    // Dividing 0 by a multiplier of 0 would give NaN, so these values must be left as they are
    // stored.
    EXPECT_EQ(r.curves[1].curve.x, (std::vector<double>{0, 0}));
    // Without settings there is no multiplier to apply, and the stored 5 is taken as measured.
    EXPECT_EQ(r.curves[2].curve.x, (std::vector<double>{5}));
    EXPECT_TRUE(r.curves[0].curve.readings.empty());
}

// A measured curve's readings go into the record and come back as they were.
TEST(RecordVersions, ReadingsComeBackAsWritten) {
    record::Record r;
    r.measurement = "nmos-output";
    measure::Curve curve{{1, 2}, {0.5, 0.25}};
    // The lists differ in length from each other and from the two points of the curve, so a reader
    // that cut or padded them to the curve's length would fail.
    curve.readings = {{1, 0, 1}, {0, 100}, {1, 30, 2, 4, 60, 5}, 1800, {{2, 17}, {3, 4}}};
    r.curves.push_back({"", curve, "mV", "mA"});
    // This curve has neither points nor list entries, only the single number 500. It must be kept
    // even though everything around it is empty.
    r.curves.push_back({"", {{}, {}, {{}, {}, {}, 500}}, "mV", "mA"});
    const record::Record back = record::read_record(record::write_record(r));
    ASSERT_EQ(back.curves.size(), 2u);
    EXPECT_EQ(back.curves[0].curve.readings, curve.readings);
    EXPECT_EQ(back.curves[1].curve.readings.dac1, 500);
    EXPECT_EQ(record::write_record(back), record::write_record(r));
}

TEST(RecordVersions, ANewerFormatIsRefusedAndAForeignOneIsNoRecord) {
    // The version is judged before the rest of the document: the one of version 7 has neither a
    // measurement nor curves, and is still reported as newer rather than as broken. A version such
    // as 1e300 fits no integer type, yet must get the same message with its number. In the last
    // case there are 0 curves, so even index 0 is out of range.
    const struct {
        const char* document;
        const char* message;
    } cases[] = {
        {R"({"format": "vantrel-record", "format_version": 3, "measurement": "va", "curves": []})",
         "written by a newer version of Vantrel (record format 3)"},
        {R"({"format": "vantrel-record", "format_version": 7, "whatever": "changed"})",
         "written by a newer version of Vantrel (record format 7)"},
        {R"({"format": "vantrel-record", "format_version": 1000000000, "measurement": "va", "curves": []})",
         "written by a newer version of Vantrel (record format 1000000000)"},
        {R"({"format": "vantrel-record", "format_version": 1e300, "measurement": "va", "curves": []})",
         "written by a newer version of Vantrel (record format 1e+300)"},
        {R"({"format": "other", "format_version": 1, "measurement": "va", "curves": []})",
         "not a Vantrel record"},
        {R"({"format": "vantrel-record", "format_version": 1.5, "measurement": "va", "curves": []})",
         "\"format_version\" is not a whole number"},
        {R"({"format": "vantrel-record", "format_version": 1, "measurement": "thermometer", "curves": []})",
         "a record of 'thermometer', which is no measurement of this program"},
        {R"({"format": "vantrel-record", "format_version": 1, "measurement": "va", "curves": [],
             "families": [{"stepped": "gate-voltage", "values": [1], "curves": [0]}]})",
         "families[0].curves[0] is not the index of one of the 0 curves"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            record::read_record(c.document);
            // Reached only if nothing was thrown. An exception of another type passes the catch
            // below and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const record::ReadError& error) {
            // The expected text may be just a part of the message, so the reader is free to add
            // where in the document the trouble lies.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// Every record the program writes it reads back, whatever bytes its strings came from.
// A curve's settings obey the measurement's rules as the command line's options do: one that
// breaks them refuses the file (in either version), so nothing is analysed or put in a form with
// it. A rule about a setting the curve does not hold is not judged.
TEST(RecordSettings, SettingsThatBreakTheMeasurementsRulesAreRefused) {
    // Puts the settings on the second of two curves and leaves the first without any, so that an
    // error has to name curves[1], the place where the broken rule really is.
    const auto v1 = [](const std::string& settings) {
        return R"({"format": "vantrel-record", "format_version": 1, "measurement": "va", "curves": [)"
               R"({"x": [1], "y": [1]}, {"x": [1], "y": [1], "settings": {)" +
               settings + "}}]}";
    };
    // The limits matter: resistor 0 is refused because the rule asks for more than 0, and average
    // 300 because it must stay below 256. A stop of 50 is judged against the curve's own start of
    // 100, while a step alone breaks nothing, since the start and stop it could be held against
    // are not there.
    const struct {
        std::string document;
        const char* message; // nullptr: read
    } cases[] = {
        {v1(R"("resistor": -5)"), "curves[1].settings: resistor -5.0 breaks the rule resistor > 0"},
        {v1(R"("resistor": 0)"), "resistor 0.0 breaks the rule resistor > 0"},
        {v1(R"("resistor": 1e400)"), "is a number beyond the range of a double"},
        // A setting that is no number is not known: the analysis and the form leave it out.
        {v1(R"("resistor": "inf")"), nullptr},
        {v1(R"("start": 2.5)"), "start 2.5 is not a whole number"},
        {v1(R"("start": 100, "stop": 50)"), "stop 50.0 breaks the rule start <= stop"},
        {v1(R"("average": 300)"), "average 300.0 breaks the rule 0 < average < 256"},
        {R"({"measurement": "va", "settings": {"resistor": -5}, "curves": [{"x": [1], "y": [1]}]})",
         "\"settings\": resistor -5.0 breaks the rule resistor > 0"},
        {v1(R"("resistor": 100, "start": 0, "stop": 3300, "step": 10, "average": 20, "x-multiplier": -2)"),
         nullptr},
        {v1(R"("stop": 5000)"), "stop 5000.0 breaks the rule 0 <= stop <= 3300"},
        {v1(R"("step": 10)"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            const record::Record r = record::read_record(c.document, "va");
            // A case that should be refused has a message, so getting this far with one is the
            // failure.
            EXPECT_EQ(c.message, nullptr) << "accepted";
            // The accepted cases are all built by v1, which makes two curves; the version 0
            // document with its single curve is refused and never gets here.
            EXPECT_EQ(r.curves.size(), 2u);
        } catch (const record::ReadError& error) {
            // A null message means the document should have been read. The test must stop here
            // then, because searching for a null pointer on the next line would be undefined.
            ASSERT_NE(c.message, nullptr) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(RecordText, StringsThatAreNotUtf8AreWrittenEscapedAndReadBack) {
    record::Record r;
    r.measurement = "va";
    // 0xe9 and 0xff are single bytes that do not form valid UTF-8 here. The dot after \xe9 ends
    // the escape, so this literal needs no splitting.
    r.curves.push_back({"caf\xe9.csv 1", {{1}, {2}}, "mV", "mA", {}, "/dev/tty\xff", ""});
    // The name is split in two literals because an f right after \xe9 would be read as a further
    // hex digit of the escape.
    r.curves[0].comparison = record::ComparisonRecord{"r\xe9"
                                                      "f.csv",
                                                      0,
                                                      "mA",
                                                      {},
                                                      std::nullopt,
                                                      std::nullopt};
    const std::string bytes = record::write_record(r);
    EXPECT_TRUE(files::is_utf8(bytes));
    const record::Record back = record::read_record(bytes);
    // What comes back is the escape as four plain characters, a backslash, x, e and 9, not the
    // original byte. The label stays readable, but the byte is not restored.
    EXPECT_EQ(back.curves[0].label, "caf\\xe9.csv 1");
    EXPECT_EQ(back.curves[0].port, "/dev/tty\\xff");
    EXPECT_EQ(back.curves[0].comparison->reference, "r\\xe9f.csv");
}

} // namespace
