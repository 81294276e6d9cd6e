// The base-current search and the three procedures built on it, against a scripted board and
// against a board model whose base resistor current follows the drive.

#include "communication/errors.h"
#include "measure/transistor.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using communication::SerialLink;
using communication::ValidationError;
using measure::ReadingPair;
using testing_support::commands;
using testing_support::FakeLink;
using testing_support::ModelLink;
using testing_support::set_points;
using Commands = std::vector<std::string>;

constexpr int BASE_CODE = 800; // the lower end of the base resistor: the transistor's base

// A board whose base resistor (read on `upper`/`lower`, driven from `dac`) carries `diff(drive)`
// codes; the other two ADCs read `other_upper` and `other_lower`.
void wire_base(ModelLink& link, int dac, int upper, int lower, std::function<int(int)> diff,
               int other_upper = 0, int other_lower = 0) {
    link.adc = [=](int channel, const std::array<int, 2>& dac_mv) {
        const int d = diff(dac_mv[static_cast<std::size_t>(dac)]);
        if (channel == upper) {
            return BASE_CODE + d;
        }
        if (channel == lower) {
            return BASE_CODE;
        }
        return channel == upper + (upper < 2 ? 2 : -2) ? other_upper : other_lower;
    };
}

// Base resistor codes that reach `from` at the first set-point `start` and grow by one per mV.
std::function<int(int)> rising_from(int start, int from) {
    return [=](int mv) { return mv < start ? 0 : from + (mv - start); };
}

// No current flows however high the drive.
int open_circuit(int) {
    return 0;
}

std::vector<int> range_of(int first, int last) {
    std::vector<int> out;
    for (int v = first; v <= last; ++v) {
        out.push_back(v);
    }
    return out;
}

// ---- The search on its own ----

struct SearchCase {
    const char* name;
    double target_ma, ohms, scale;
    ReadingPair in_hand;
    std::function<int(int)> diff; // base resistor codes for a drive in mV
    std::vector<int> applied;
    bool fails;
};
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

const double inf = std::numeric_limits<double>::infinity();

const SearchCase searches[] = {
    // 0.5 mA through 1 kOhm needs 621 codes at 4096 (620 give 0.4995 mA).
    {"starts_at_I_times_R_plus_500",
     0.5,
     1000,
     4096,
     {0, 0},
     rising_from(1000, 618),
     range_of(1000, 1003),
     false},
    {"first_overshoot_is_accepted", 0.5, 1000, 4096, {0, 0}, rising_from(1000, 900), {1000}, false},
    {"fraction_of_I_times_R_is_dropped", 0.0015, 1000, 4096, {0, 0}, rising_from(501, 2), {501}, false},
    {"target_met_in_hand_applies_nothing", 0.5, 1000, 4096, {1500, 800}, open_circuit, {}, false},
    {"target_0_with_equal_readings", 0.0, 1000, 4096, {900, 900}, open_circuit, {}, false},
    {"target_0_with_a_negative_current", 0.0, 1000, 4096, {899, 900}, rising_from(500, 0), {500}, false},
    // 1241 codes through 10 kOhm are 0.100007 mA at 4095 but 0.099983 mA at 4096.
    {"scale_4095_accepts_1241_codes", 0.1, 10000, 4095, {0, 0}, rising_from(1500, 1241), {1500}, false},
    {"scale_4096_needs_1242_codes", 0.1, 10000, 4096, {0, 0}, rising_from(1500, 1241), {1500, 1501}, false},
    {"3mA_through_1k_starts_above_3300", 3.0, 1000, 4096, {0, 0}, open_circuit, {}, true},
    {"2_8007mA_through_1k_applies_3300_then_fails", 2.8007, 1000, 4096, {0, 0}, open_circuit, {3300}, true},
    {"open_circuit_climbs_to_3300_then_fails",
     0.5,
     1000,
     4096,
     {0, 0},
     open_circuit,
     range_of(1000, 3300),
     true},
    {"product_beyond_int", 3e6, 1000, 4096, {0, 0}, open_circuit, {}, true},
    {"product_beyond_long_long", 1e10, 1e10, 4096, {0, 0}, open_circuit, {}, true},
    {"product_beyond_any_integer", 1e300, 1000, 4096, {0, 0}, open_circuit, {}, true},
    {"infinite_target", inf, 1000, 4096, {0, 0}, open_circuit, {}, true},
};

class BaseCurrentSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(BaseCurrentSearch, RisesOneMillivoltPerTestFromItsFirstSetPoint) {
    const auto& c = GetParam();
    for (const int dac : {0, 1}) {
        SCOPED_TRACE("DAC " + std::to_string(dac));
        // DAC 0 searches read ADC 0/1, DAC 1 searches ADC 2/3, as the procedures wire them.
        const int p = dac == 0 ? 0 : 2;
        ModelLink link;
        wire_base(link, dac, p, p + 1, c.diff);
        ReadingPair readings = c.in_hand;
        if (c.fails) {
            EXPECT_THROW(
                measure::base_current_search(link, c.target_ma, c.ohms, dac, p, p + 1, c.scale, readings),
                ValidationError);
        } else {
            EXPECT_EQ(
                measure::base_current_search(link, c.target_ma, c.ohms, dac, p, p + 1, c.scale, readings),
                static_cast<int>(c.applied.size()));
        }
        // Every set-point is followed by fresh readings of both ends, upper first.
        Commands expected;
        for (int v : c.applied) {
            expected.push_back("DAC" + std::to_string(dac) + "=" + std::to_string(v));
            expected.push_back("ADC" + std::to_string(p));
            expected.push_back("ADC" + std::to_string(p + 1));
        }
        EXPECT_EQ(commands(link.written), expected);
        if (!c.fails && !c.applied.empty()) {
            // The readings in hand are the last ones taken.
            EXPECT_EQ(readings.upper, BASE_CODE + c.diff(c.applied.back()));
            EXPECT_EQ(readings.lower, BASE_CODE);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transistor, BaseCurrentSearch, testing::ValuesIn(searches),
                         [](const auto& info) { return std::string(info.param.name); });

// A target out of reach says what can be reached: the current measured at the top of the range
// when the search got there, else the largest target whose search starts within the range.
TEST(BaseCurrentSearch, ATargetOutOfReachSaysWhatCanBeReached) {
    // About 0.65 V across the base-emitter junction: 2.65 mA through 1 kOhm at 3300 mV.
    const auto junction = [](int mv) { return std::max(0, (mv - 650) * 4096 / 3300); };
    const struct {
        const char* what;
        double target_ma, ohms;
        std::function<int(int)> diff;
        const char* says;
    } cases[] = {
        {"never started", 3.0, 1000, junction,
         "The base current 3 mA cannot be reached within 0 to 3300 mV; with a 1000 Ω base resistor the "
         "search reaches up to 2.8 mA at most"},
        {"climbed to the top", 2.7, 1000, junction,
         "The base current 2.7 mA cannot be reached within 0 to 3300 mV; the most reached was 2.65 mA, at "
         "3300 mV"},
        {"open circuit", 0.5, 1000, open_circuit,
         "The base current 0.5 mA cannot be reached within 0 to 3300 mV; the most reached was 0 mA, at "
         "3300 mV"},
        {"no resistance to speak of", 1e300, 1000, open_circuit,
         "The base current 1e+300 mA cannot be reached within 0 to 3300 mV; with a 1000 Ω base resistor the "
         "search reaches up to 2.8 mA at most"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelLink link;
        wire_base(link, 0, 0, 1, c.diff);
        ReadingPair readings{0, 0};
        try {
            measure::base_current_search(link, c.target_ma, c.ohms, 0, 0, 1, 4096, readings);
            ADD_FAILURE() << "no BaseCurrentOutOfReach";
        } catch (const measure::BaseCurrentOutOfReach& e) {
            EXPECT_STREQ(e.what(), c.says);
        }
    }
}

// ---- npn_beta ----

struct BetaCase {
    const char* name;
    double base_R, collector_R;
    int delta_b, delta_c;
    std::optional<long long> beta; // empty: ValidationError
};
void PrintTo(const BetaCase& c, std::ostream* os) {
    *os << c.name;
}

const BetaCase betas[] = {
    {"example", 10000, 100, 1241, 1532, 123},
    {"99_99_truncates_to_99", 9999, 100, 1000, 1000, 99},
    {"minus_120_7_gives_120", 10000, 100, 1000, -1207, 120},
    {"negative_base_difference", 10000, 100, -1000, 1207, 120},
    {"below_1", 100, 10000, 1000, 50, 0},
    {"no_base_current", 10000, 100, 0, 1532, std::nullopt},
    {"quotient_beyond_long_long", 1e20, 1, 1, 1, std::nullopt},
    {"quotient_not_finite", 1e300, 1e-300, 1, 4095, std::nullopt},
};

class NpnBeta : public testing::TestWithParam<BetaCase> {};

TEST_P(NpnBeta, IsTheTruncatedMagnitudeOfTheCurrentRatio) {
    const auto& c = GetParam();
    FakeLink link;
    // Target 0 and a non-negative current in hand: the search applies nothing.
    link.readings({1000, 1000});
    link.readings({2000 + c.delta_b, 2000, 2000 + c.delta_c, 2000});
    if (c.beta) {
        const auto result = measure::npn_beta(link, 0.0, c.base_R, c.collector_R);
        EXPECT_EQ(result.beta, *c.beta);
        EXPECT_DOUBLE_EQ(result.base_current, 3300.0 * c.delta_b / (c.base_R * 4095));
        EXPECT_DOUBLE_EQ(result.collector_current, 3300.0 * c.delta_c / (c.collector_R * 4095));
    } else {
        EXPECT_THROW(measure::npn_beta(link, 0.0, c.base_R, c.collector_R), ValidationError);
    }
    EXPECT_EQ(commands(link.written), (Commands{"DAC0=0", "ADC0", "ADC1", "ADC0", "ADC1", "ADC2", "ADC3"}));
}

INSTANTIATE_TEST_SUITE_P(Transistor, NpnBeta, testing::ValuesIn(betas),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NpnBeta, ExampleCurrentsUseTheScale4095) {
    FakeLink link;
    link.readings({1000, 1000, 2041, 800, 3000, 1468});
    const auto r = measure::npn_beta(link, 0.0, 10000, 100);
    EXPECT_DOUBLE_EQ(r.base_current, 0.10000732600732601);
    EXPECT_DOUBLE_EQ(r.collector_current, 12.345787545787546);
    char text[64];
    std::snprintf(text, sizeof text, "I_b = %0.3f mA, I_c = %0.3f mA", r.base_current, r.collector_current);
    EXPECT_STREQ(text, "I_b = 0.100 mA, I_c = 12.346 mA");
    EXPECT_EQ(r.beta, 123);
}

TEST(NpnBeta, SearchesThenReadsAllFourChannelsAfresh) {
    ModelLink link;
    wire_base(link, 0, 0, 1, rising_from(1500, 1230), 3000, 1468);
    const auto r = measure::npn_beta(link, 0.1, 10000, 100);
    Commands expected{"DAC0=0", "ADC0", "ADC1"};
    for (int v = 1500; v <= 1511; ++v) {
        expected.insert(expected.end(), {"DAC0=" + std::to_string(v), "ADC0", "ADC1"});
    }
    expected.insert(expected.end(), {"ADC0", "ADC1", "ADC2", "ADC3"});
    EXPECT_EQ(commands(link.written), expected);
    EXPECT_EQ(r.beta, 123); // 1532 / 100 over 1241 / 10000
}

TEST(NpnBeta, ASearchThatCannotStartSendsOnlyTheFirstExchange) {
    FakeLink link;
    link.readings({1000, 1000});
    EXPECT_THROW(measure::npn_beta(link, 3.0, 1000, 100), ValidationError);
    EXPECT_EQ(commands(link.written), (Commands{"DAC0=0", "ADC0", "ADC1"}));
}

// ---- npn_h11 ----

TEST(NpnH11, VoltagesUse4095AndCurrentsUse4096) {
    FakeLink link;
    link.readings({0, 0});       // after DAC 0 = 0
    link.readings({1025, 900});  // 600 mV: 125 codes, 0.01007 mA
    link.readings({1200, 950});  // 700 mV: 250 codes, 0.02014 mA
    link.readings({2000, 1000}); // collector
    const auto r = measure::npn_h11(link, 10000, 0.01, 0.02, 470);
    // (3300 * 50 / 4095) / (3300 * 125 / (10000 * 4096))
    EXPECT_DOUBLE_EQ(r.h11, 4000.9768009768063);
    EXPECT_DOUBLE_EQ(r.collector_current, 1.7141788563829787); // 3300 * 1000 / (470 * 4096)
    // The collector is read once, last.
    EXPECT_EQ(commands(link.written), (Commands{"DAC0=0", "ADC0", "ADC1", "DAC0=600", "ADC0", "ADC1",
                                                "DAC0=700", "ADC0", "ADC1", "ADC2", "ADC3"}));
}

TEST(NpnH11, SecondSearchStartsFromItsOwnFirstSetPoint) {
    struct Case {
        const char* name;
        std::function<int(int)> diff;
        std::vector<int> first, second; // set-points of each search
    };
    // 0.01 mA through 10 kOhm needs 125 codes at 4096; 0.02 mA needs 249.
    const Case cases[] = {
        {"first_ends_below_700", rising_from(600, 120), range_of(600, 605), range_of(700, 729)},
        // The first search ends at 800 mV; the second drops back to 700 and climbs again.
        {"first_ends_above_700", [](int mv) { return mv < 600 ? 0 : 100 + (mv - 600) / 8; },
         range_of(600, 800), range_of(700, 1792)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelLink link;
        wire_base(link, 0, 0, 1, c.diff);
        measure::npn_h11(link, 10000, 0.01, 0.02, 100);
        std::vector<int> expected{0};
        expected.insert(expected.end(), c.first.begin(), c.first.end());
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(set_points(link.written, 0), expected);
        EXPECT_EQ(set_points(link.written, 1), std::vector<int>{});
    }
}

TEST(NpnH11, SearchesTestTheCurrentWithTheScale4096) {
    // 1241 codes through 10 kOhm reach 0.1 mA only at 4095, so the first search needs one more step.
    ModelLink link;
    wire_base(link, 0, 0, 1, rising_from(1500, 1241));
    measure::npn_h11(link, 10000, 0.1, 0.2, 100);
    std::vector<int> expected{0, 1500, 1501};
    const auto second = range_of(2500, 2742); // 0.2 mA needs 2483 codes at 4096 (2482 at 4095)
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(set_points(link.written, 0), expected);
}

TEST(NpnH11, BothTargetsMetAtTheSameReadingsIsAZeroDivisor) {
    // The first search overshoots the second target, so the second applies nothing.
    ModelLink link;
    wire_base(link, 0, 0, 1, rising_from(600, 300));
    try {
        measure::npn_h11(link, 10000, 0.01, 0.02, 100);
        ADD_FAILURE() << "no ValidationError";
    } catch (const ValidationError& e) {
        EXPECT_NE(std::string(e.what()).find("h11"), std::string::npos) << e.what();
    }
    EXPECT_EQ(set_points(link.written, 0), (std::vector<int>{0, 600}));
}

// Resistances at the far ends of what the forms accept overflow a current (inf) or cancel one
// out (inf - inf): neither procedure may hand back a value that is not a number.
TEST(NonFiniteResults, AreRefusedLikeAnUndefinedQuotient) {
    struct Case {
        const char* name;
        std::function<void(FakeLink&)> run;
    };
    const Case cases[] = {
        {"h11_tiny_base_resistor", [](FakeLink& l) { measure::npn_h11(l, 1e-320, 0.01, 0.02, 470); }},
        {"h11_tiny_collector_resistor", [](FakeLink& l) { measure::npn_h11(l, 10000, 0.01, 0.02, 1e-320); }},
        {"beta_tiny_base_resistor", [](FakeLink& l) { measure::npn_beta(l, 0.02, 1e-320, 100); }},
        {"beta_tiny_collector_resistor", [](FakeLink& l) { measure::npn_beta(l, 0.02, 10000, 1e-320); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        link.readings({0, 0});                 // after DAC 0 = 0
        link.readings({1025, 900, 1025, 900}); // the search's first step meets every target
        link.readings({1200, 950, 1200, 950});
        link.readings({2000, 1000, 2000, 1000});
        EXPECT_THROW(c.run(link), ValidationError);
    }
}

TEST(NpnH11, ASecondTargetOutOfReachFailsAfterTheFirstSearch) {
    ModelLink link;
    wire_base(link, 0, 0, 1, rising_from(600, 125));
    EXPECT_THROW(measure::npn_h11(link, 10000, 0.01, 0.3, 100), ValidationError); // 3500 mV
    EXPECT_EQ(set_points(link.written, 0), (std::vector<int>{0, 600}));
}

// ---- npn_output ----

TEST(NpnOutput, SearchesOnDac1ThenSweepsTheCollectorResistorFirst) {
    ModelLink link;
    // Base resistor on ADC 2/3 from DAC 1; the collector resistor's ends read 3000 and 1976.
    wire_base(link, 1, 2, 3, rising_from(1500, 1241), 3000, 1976);
    const auto curve = measure::npn_output(link, 10000, 0.1, 0, 10, 5, 256);
    // The search uses 4096: 1241 codes fall short of 0.1 mA, 1242 reach it. DAC 0 is not
    // touched before the sweep; the sweep applies 1 and 6 mV and returns DAC 0 to 0.
    EXPECT_EQ(commands(link.written),
              (Commands{"ADC2", "ADC3", "DAC1=1500", "ADC2", "ADC3", "DAC1=1501", "ADC2", "ADC3", "DAC0=1",
                        "ADC0", "ADC1", "DAC0=6", "ADC0", "ADC1", "DAC0=0"}));
    // Resistor first: x is the collector (ADC 1), y the current through the resistor.
    EXPECT_EQ(curve.x, (std::vector<double>{1591.9921875, 1591.9921875})); // 3300 * 1976 / 4096
    EXPECT_EQ(curve.y, (std::vector<double>{3.22265625, 3.22265625}));     // 3300 * 1024 / (256 * 4096)
}

TEST(NpnOutput, AFailedSearchSweepsNothing) {
    ModelLink link;
    wire_base(link, 1, 2, 3, open_circuit);
    EXPECT_THROW(measure::npn_output(link, 1000, 3.0, 0, 100, 10, 100), ValidationError);
    EXPECT_EQ(commands(link.written), (Commands{"ADC2", "ADC3"}));
}

TEST(NpnOutput, PassesPointsToTheSink) {
    ModelLink link;
    wire_base(link, 1, 2, 3, rising_from(600, 2000), 3000, 1976);
    int calls = 0;
    const auto curve =
        measure::npn_output(link, 100, 0.1, 100, 400, 100, 256, [&](double, double) { ++calls; });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(curve.x.size(), 3u);
}

} // namespace
