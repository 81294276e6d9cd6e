// The record written and read back bit for bit, the exported CSV file read back as the same
// curves, and the settings of a run carried through a record.

#include "files/csv.h"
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

record::Record sample() {
    record::Record r;
    r.measurement = "custom";
    r.program_version = "0.1.0";
    r.date = "2026-12-16T04:45:00Z";
    r.port = "sim:loopback";
    r.settings = {{"start", 0.0}, {"X", std::string("U_0")}, {"buffer", false}, {"clock", 32.0}};
    r.curves.push_back({"run \"1\"\n\\ ü", {AWKWARD, AWKWARD}, "mV", "mV"});
    r.curves.push_back({"empty", {}, "", ""});
    r.parameters.push_back({1, "gain", std::nullopt, 0, "", "none", "too few points"});
    r.parameters.push_back({0, "vf_1mA", 584.6, 0.6, "mV", "diode", ""});
    analysis::Comparison c;
    c.max_deviation = 0.25;
    c.rms_deviation = 0.125;
    c.max_percent = 1.5;
    c.overlap_from = 1;
    c.overlap_to = 3299;
    r.comparison = record::ComparisonRecord{"good.json", 0, "mA", c, 5.0, true};
    return r;
}

void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "value " << i;
    }
}

TEST(RecordRoundTrip, RecordToBytesToRecordGivesTheSameBytesAndTheSameBits) {
    const std::string bytes = record::write_record(sample());
    const record::Record back = record::read_record(bytes, "custom");
    EXPECT_EQ(record::write_record(back), bytes);
    ASSERT_EQ(back.curves.size(), 2u);
    EXPECT_EQ(back.curves[0].label, "run \"1\"\n\\ ü");
    expect_same_bits(back.curves[0].curve.y, AWKWARD);
    EXPECT_TRUE(back.curves[1].curve.x.empty());
    EXPECT_FALSE(back.parameters[0].value.has_value());
    EXPECT_EQ(std::get<std::string>(back.settings.at("X")), "U_0");
    EXPECT_EQ(std::get<bool>(back.settings.at("buffer")), false);
    ASSERT_TRUE(back.comparison && back.comparison->pass);
    EXPECT_TRUE(*back.comparison->pass);
    EXPECT_FALSE(back.comparison->comparison.rms_percent.has_value());
}

TEST(RecordRoundTrip, ValuesJsonCannotCarryAreWrittenAsTheCsvFilesStrings) {
    const std::string bytes = record::write_record(sample());
    EXPECT_NE(bytes.find("\"inf\", \"-inf\", \"nan\""), std::string::npos);
    EXPECT_NE(bytes.find("\"-0.0\""), std::string::npos);
}

TEST(RecordCsv, AFileWrittenByExportReadsBackAsTheSameCurves) {
    const std::vector<std::vector<double>> X{AWKWARD, {}, {1, 2}}, Y{AWKWARD, {}, {-0.5, 7}};
    std::ostringstream csv;
    files::write_csv(csv, X, Y);
    const auto curves = files::read_csv(csv.str());
    ASSERT_EQ(curves.size(), 3u);
    for (std::size_t j = 0; j < curves.size(); ++j) {
        expect_same_bits(curves[j].x, X[j]);
        expect_same_bits(curves[j].y, Y[j]);
    }
    EXPECT_TRUE(files::read_csv("").empty()); // an empty store exports an empty file
}

TEST(RecordCsv, LineFeedsAloneAreAcceptedToo) {
    const auto curves = files::read_csv("1.0,2.0\n3.0,4.0\n");
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].y, (std::vector<double>{3, 4}));
}

TEST(RecordSettings, ARunsFormAndBoardSettingsComeBackFromItsRecord) {
    const measure::Measurement& m = measure::custom_measurement();
    measure::FormValues values;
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
    r.settings = record::settings_of(m, values, {9, false, 7});
    EXPECT_EQ(std::get<double>(r.settings.at("clock")), 64);
    EXPECT_EQ(std::get<bool>(r.settings.at("buffer")), false);
    EXPECT_EQ(std::get<std::string>(r.settings.at("Y")), std::string(measure::CUSTOM_SOURCES[3]));

    const record::Record back = record::read_record(record::write_record(r));
    const measure::FormValues restored = record::form_values_of(m, back);
    for (auto key :
         {"dac2_voltage", "start", "stop", "step", "X", "Y", "average", "x_multiplier", "y_multiplier"}) {
        EXPECT_EQ(restored[key], values[key]) << key;
    }
}

TEST(RecordSettings, TheAnalysisLearnsTheSenseResistorAndMultipliers) {
    record::Record r;
    r.measurement = "nmos-output";
    r.settings = {{"d_resistor", 220.0}, {"y_multiplier", 1000.0}};
    const analysis::CurveContext context = record::curve_context(r);
    EXPECT_EQ(context.measurement, "nmos-output");
    EXPECT_EQ(context.sense_ohms, 220);
    EXPECT_EQ(context.x_multiplier, 1);
    EXPECT_EQ(context.y_multiplier, 1000);
}

TEST(RecordUnits, TheUnitIsTheAxisLabelsBracket) {
    EXPECT_EQ(record::unit_of("U [mV]"), "mV");
    EXPECT_EQ(record::unit_of("I_c [mA]"), "mA");
    EXPECT_EQ(record::unit_of("gain"), "");
}

} // namespace
