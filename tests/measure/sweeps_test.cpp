// The five voltage sweeps against a scripted board: which set-points they apply, which ADCs they
// read in which order, and how the codes become millivolts and milliamps.

#include "communication/errors.h"
#include "measure/sweeps.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using communication::SerialLink;
using communication::ValidationError;
using measure::Curve;
using measure::PointSink;
using testing_support::commands;
using testing_support::FakeLink;
using Commands = std::vector<std::string>;

using Run = std::function<Curve(SerialLink&, int start, int stop, int step, const PointSink&)>;

struct Sweep {
    const char* name;
    Run run;
    Commands before;      // sent once before the first point
    Commands reads;       // read commands of one point, after its DAC 0 set-point
    Commands after;       // sent once after the last point
    bool start_zero_is_1; // a start of 0 is applied as 1 mV
};
void PrintTo(const Sweep& s, std::ostream* os) {
    *os << s.name;
}

const Sweep sweeps[] = {
    {"va_char_component_first",
     [](SerialLink& s, int a, int b, int c, const PointSink& p) {
         return measure::va_char(s, a, b, c, 1000, false, p);
     },
     {},
     {"ADC0", "ADC1"},
     {"DAC0=0"},
     true},
    {"va_char_resistor_first",
     [](SerialLink& s, int a, int b, int c, const PointSink& p) {
         return measure::va_char(s, a, b, c, 1000, true, p);
     },
     {},
     {"ADC0", "ADC1"},
     {"DAC0=0"},
     true},
    {"vv_char",
     [](SerialLink& s, int a, int b, int c, const PointSink& p) { return measure::vv_char(s, a, b, c, p); },
     {"DAC0=0"},
     {"ADC0", "ADC1"},
     {},
     false},
    {"npn_trans",
     [](SerialLink& s, int a, int b, int c, const PointSink& p) {
         return measure::npn_trans(s, 10000, a, b, c, 100, p);
     },
     {"DAC0=0"},
     {"ADC0", "ADC1", "ADC2", "ADC3"},
     {},
     false},
    {"nmos_transf",
     [](SerialLink& s, int a, int b, int c, const PointSink& p) {
         return measure::nmos_transf(s, a, b, c, 470, p);
     },
     {"DAC0=0"},
     {"ADC0", "ADC2", "ADC3"},
     {},
     false},
    // DAC 1 holds the gate; DAC 0 is not set before the first point.
    {"nmos_output",
     [](SerialLink& s, int a, int b, int c, const PointSink& p) {
         return measure::nmos_output(s, 1500, a, b, c, 220, p);
     },
     {"DAC1=1500"},
     {"ADC1", "ADC0", "ADC1"},
     {},
     false},
};

// The commands a sweep should send for these set-points.
Commands expected_commands(const Sweep& sweep, const std::vector<int>& set_points) {
    Commands out = sweep.before;
    for (int v : set_points) {
        out.push_back("DAC0=" + std::to_string(v));
        out.insert(out.end(), sweep.reads.begin(), sweep.reads.end());
    }
    out.insert(out.end(), sweep.after.begin(), sweep.after.end());
    return out;
}

struct RangeCase {
    const char* name;
    int start, stop, step;
    std::vector<int> applied;       // set-points of the sweeps that apply a start of 0 as is
    std::vector<int> applied_by_va; // set-points of va_char
};
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

const RangeCase ranges[] = {
    {"stop_is_never_applied", 100, 300, 100, {100, 200}, {100, 200}},
    {"last_step_falls_short_of_stop", 100, 301, 100, {100, 200, 300}, {100, 200, 300}},
    {"start_0", 0, 10, 5, {0, 5}, {1, 6}},
    {"start_equals_stop", 500, 500, 10, {}, {}},
    {"start_above_stop", 600, 500, 10, {}, {}},
    {"single_point", 3299, 3300, 1, {3299}, {3299}},
    {"full_range_reaches_3300", 3200, 3301, 100, {3200, 3300}, {3200, 3300}},
};

class SweepRanges : public testing::TestWithParam<std::tuple<Sweep, RangeCase>> {};

TEST_P(SweepRanges, ApplyTheHalfOpenRangeAndReadInOrder) {
    const auto& [sweep, range] = GetParam();
    const auto& applied = sweep.start_zero_is_1 ? range.applied_by_va : range.applied;
    FakeLink link;
    for (std::size_t i = 0; i < applied.size() * sweep.reads.size(); ++i) {
        link.reading(static_cast<int>(100 + i));
    }
    std::vector<std::pair<double, double>> sunk;
    const Curve curve = sweep.run(link, range.start, range.stop, range.step,
                                  [&](double x, double y) { sunk.emplace_back(x, y); });

    EXPECT_EQ(commands(link.written), expected_commands(sweep, applied));
    ASSERT_EQ(curve.x.size(), applied.size());
    ASSERT_EQ(curve.y.size(), applied.size());
    EXPECT_EQ(link.pending(), 0u);
    // The sink sees every point once, as it is measured, with the values the curve keeps.
    ASSERT_EQ(sunk.size(), applied.size());
    for (std::size_t i = 0; i < sunk.size(); ++i) {
        EXPECT_EQ(sunk[i].first, curve.x[i]) << "point " << i;
        EXPECT_EQ(sunk[i].second, curve.y[i]) << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SweepRanges,
                         testing::Combine(testing::ValuesIn(sweeps), testing::ValuesIn(ranges)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

class SweepSteps : public testing::TestWithParam<Sweep> {};

TEST_P(SweepSteps, AStepThatIsNotPositiveIsRefusedBeforeAnythingIsSent) {
    for (const int step : {0, -5}) {
        SCOPED_TRACE("step " + std::to_string(step));
        FakeLink link;
        EXPECT_THROW(GetParam().run(link, 100, 300, step, {}), ValidationError);
        EXPECT_EQ(commands(link.written), Commands{});
    }
}

TEST_P(SweepSteps, ASetPointAboveFullScaleEndsTheSweepUnsent) {
    FakeLink link;
    link.when_empty = [] { return std::optional<std::uint8_t>(0x06); };
    // 3200 is applied and read; 3400 is refused before it goes out, and nothing follows.
    EXPECT_THROW(GetParam().run(link, 3200, 3500, 200, {}), ValidationError);
    Commands expected = expected_commands(GetParam(), {3200});
    expected.resize(expected.size() - GetParam().after.size());
    EXPECT_EQ(commands(link.written), expected);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SweepSteps, testing::ValuesIn(sweeps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Conversions: one point of each sweep, with readings chosen per case ----

struct ConversionCase {
    const char* name;
    std::function<Curve(SerialLink&)> run; // one point
    std::vector<int> codes;                // in the order the sweep reads them
    double x, y;
    bool exact; // x and y are exact binary fractions: compare with ==
};
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

// 3300 / 4096 = 825 / 1024, so every voltage conversion lands on an exact binary fraction.
const ConversionCase conversions[] = {
    {"va_char_component_first",
     [](SerialLink& s) { return measure::va_char(s, 100, 101, 1, 1024, false); },
     {2048, 512},
     1237.5,        // 3300 * (2048 - 512) / 4096
     0.40283203125, // through the grounded resistor: ADC 1 alone
     true},
    {"va_char_component_first_1k",
     [](SerialLink& s) { return measure::va_char(s, 100, 101, 1, 1000, false); },
     {3000, 1241},
     1417.1630859375, // 3300 * 1759 / 4096
     0.9998291015625, // 3300 * 1241 / (1000 * 4096)
     false},
    // Resistor first: x is the lower end (the component), y the current through the resistor;
    // readings the wrong way round give a negative current, returned as it is.
    {"va_char_resistor_first_negative",
     [](SerialLink& s) { return measure::va_char(s, 100, 101, 1, 1000, true); },
     {512, 2048},
     1650.0,
     -1.2375,
     false},
    {"vv_char",
     [](SerialLink& s) { return measure::vv_char(s, 100, 101, 1); },
     {4095, 1},
     3299.1943359375,
     0.8056640625,
     true},
    {"npn_trans",
     [](SerialLink& s) { return measure::npn_trans(s, 10000, 100, 101, 1, 100); },
     {1300, 59, 3000, 1468},
     0.09998291015625, // 3300 * 1241 / (10000 * 4096)
     12.3427734375,    // 3300 * 1532 / (100 * 4096)
     false},
    {"npn_trans_negative",
     [](SerialLink& s) { return measure::npn_trans(s, 1024, 100, 101, 1, 2048); },
     {100, 612, 1000, 3048},
     -0.40283203125, // 3300 * -512 / (1024 * 4096)
     -0.8056640625,  // 3300 * -2048 / (2048 * 4096)
     true},
    {"nmos_transf",
     [](SerialLink& s) { return measure::nmos_transf(s, 100, 101, 1, 470); },
     {2000, 3100, 3000},
     1611.328125,
     0.17141788563829788, // 3300 * 100 / (470 * 4096)
     false},
    // The drain voltage is the first ADC 1 reading, the current uses the second.
    {"nmos_output_two_adc1_readings",
     [](SerialLink& s) { return measure::nmos_output(s, 1500, 100, 101, 1, 256); },
     {1000, 3000, 1976},
     805.6640625,
     3.22265625, // 3300 * (3000 - 1976) / (256 * 4096)
     true},
};

class SweepConversions : public testing::TestWithParam<ConversionCase> {};

TEST_P(SweepConversions, CodesBecomeMillivoltsAndMilliamps) {
    const auto& c = GetParam();
    FakeLink link;
    for (int code : c.codes) {
        link.reading(code);
    }
    const Curve curve = c.run(link);
    ASSERT_EQ(curve.x.size(), 1u);
    ASSERT_EQ(curve.y.size(), 1u);
    if (c.exact) {
        EXPECT_EQ(curve.x[0], c.x);
        EXPECT_EQ(curve.y[0], c.y);
    } else {
        EXPECT_DOUBLE_EQ(curve.x[0], c.x);
        EXPECT_DOUBLE_EQ(curve.y[0], c.y);
    }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SweepConversions, testing::ValuesIn(conversions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SweepPointCount, MatchesTheHalfOpenRange) {
    struct Case {
        int start, stop, step, count;
    };
    const Case cases[] = {{100, 300, 100, 2}, {100, 301, 100, 3}, {0, 10, 5, 2}, {500, 500, 1, 0},
                          {600, 500, 1, 0},   {0, 3300, 1, 3300}, {0, 10, 0, 0}, {0, 10, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.stop) + " step " +
                     std::to_string(c.step));
        EXPECT_EQ(measure::sweep_point_count(c.start, c.stop, c.step), c.count);
    }
}

} // namespace
