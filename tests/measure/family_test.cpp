// Families of curves: the curves of a family order as the physics says, the labels say what was
// measured, Stop keeps the finished curves, one curve is the plain run to the byte, and every
// curve of a family is checked before anything is sent.

#include "communication/operations.h"
#include "measure/family.h"
#include "measure/measurements.h"
#include "sim/devices.h"
#include "sim/sim.h"
#include "support/fake_link.h"
#include "support/recording_link.h"

#include "support/configured_board.h"

#include <gtest/gtest.h>

#include <regex>
#include <stop_token>

namespace {

using communication::SerialLink;
using measure::FormValues;
using measure::LabelledCurve;
using measure::Measurement;
using testing_support::commands;
using Commands = std::vector<std::string>;

// Puts an averaging count of 20 into each form, then the fields given. Fields a test leaves out
// stay unset, so a form needs just those its rules or its run read.
FormValues form(std::initializer_list<std::pair<const char*, double>> fields) {
    FormValues v;
    v.set(measure::AVERAGE_KEY, 20);
    for (const auto& [key, value] : fields) {
        v.set(key, value);
    }
    return v;
}

// Returns at once, so the simulated runs do not wait for the settling times they ask for.
const measure::Pause no_pause = [](std::chrono::milliseconds) {};

// A simulated board with the configuration every run sends first.
std::unique_ptr<SerialLink> configured(const std::string& port) {
    return testing_support::configured_board(port);
}

// Currents are in mA, voltages in mV and resistors in ohms. The b_current here is what a plain run
// uses; a family replaces it with each stepped value in turn.
const FormValues NPN_FORM = form({{"b_resistor", 10000},
                                  {"b_current", 0.02},
                                  {"c_resistor", 100},
                                  {"start", 0},
                                  {"stop", 3000},
                                  {"step", 100}});
// From 0 to 3300 in steps of 110, stop left out, makes 30 points a curve. The stop test and the
// progress test below count on that number.
const FormValues NMOS_FORM =
    form({{"g_voltage", 1600}, {"d_resistor", 100}, {"start", 0}, {"stop", 3300}, {"step", 110}});
// Y is U_1, which the loopback wires to DAC 1: each curve lies at its DAC2 level.
const FormValues CUSTOM_FORM =
    form({{"dac2_voltage", 1000}, {"start", 0}, {"stop", 1000}, {"step", 100}, {"X", 0}, {"Y", 1}});

// One family to run: the simulated board, the measurement, its form and the stepped values. The
// form is held by reference, so it must outlive the case; the forms above are globals for that
// reason.
struct FamilyCase {
    const char* port;
    const Measurement& (*measurement)();
    const FormValues& values;
    std::vector<double> stepped;
};

const FamilyCase families[] = {
    {"sim:npn-output", measure::npn_output_measurement, NPN_FORM, {0.01, 0.02, 0.04}},
    {"sim:nmos-output", measure::nmos_output_measurement, NMOS_FORM, {1600, 1700, 1800}},
    {"sim:loopback", measure::custom_measurement, CUSTOM_FORM, {500, 1000, 1500}},
};

// Runs each family over three rising values and compares the last points of neighbouring curves,
// where the plateau is. The callback and the returned family must agree on the labels and their
// order.
TEST(FamilyOnSimulatedBoards, AHigherSteppedValueGivesAHigherPlateauAndEachCurveItsLabel) {
    // Four decimals match the resolution with a 10000 ohm base resistor, where one ADC code is
    // about 0.00008 mA. The measured figure is left open, while the set value must be one of the
    // three typed.
    const std::regex npn_label(R"(I_b = 0\.\d{4} mA \(set 0\.0[124]0\))");
    for (const FamilyCase& c : families) {
        SCOPED_TRACE(c.port);
        auto link = configured(c.port);
        std::vector<std::string> handed_out;
        const measure::Family family =
            measure::run_family(*link, c.measurement(), c.values, c.stepped, {}, no_pause,
                                [&](const LabelledCurve& curve) { handed_out.push_back(curve.label); });
        ASSERT_EQ(family.curves.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& curve = family.curves[k];
            ASSERT_FALSE(curve.curve.y.empty());
            EXPECT_EQ(handed_out[k], curve.label);
            if (k > 0) {
                // A margin of 20 % over the curve before, so that small reading errors cannot pass
                // for a higher plateau.
                EXPECT_GT(curve.curve.y.back(), family.curves[k - 1].curve.y.back() * 1.2) << curve.label;
            }
        }
        const std::string port = c.port;
        if (port == "sim:npn-output") {
            for (const auto& curve : family.curves) {
                EXPECT_TRUE(std::regex_match(curve.label, npn_label)) << curve.label;
            }
        } else if (port == "sim:nmos-output") {
            EXPECT_EQ(handed_out, (Commands{"U_g = 1600 mV", "U_g = 1700 mV", "U_g = 1800 mV"}));
        } else {
            EXPECT_EQ(handed_out, (Commands{"DAC2 = 500 mV", "DAC2 = 1000 mV", "DAC2 = 1500 mV"}));
            // The middle curve was set to 1000 mV. One code is 3300 / 4096 = 0.8 mV, so the
            // tolerance of 3 mV is a little under four codes.
            EXPECT_NEAR(family.curves[1].curve.y.back(), 1000.0, 3.0);
        }
    }
}

// Runs the same form twice on separate simulated boards, once as a plain measurement and once as a
// family of one, then compares the commands sent and the readings.
TEST(FamilyOnSimulatedBoards, OneCurveIsThePlainRunToTheByte) {
    for (const FamilyCase& c : families) {
        SCOPED_TRACE(c.port);
        const Measurement& m = c.measurement();
        // The recordings are shared with the links that fill them, so the bytes can be read here
        // while the links still own their boards.
        auto plain_bytes = std::make_shared<testing_support::Recording>();
        auto family_bytes = std::make_shared<testing_support::Recording>();
        testing_support::RecordingLink plain(configured(c.port), plain_bytes);
        testing_support::RecordingLink family(configured(c.port), family_bytes);

        const auto curve = std::get<measure::Curve>(m.run(plain, c.values, {}, no_pause));
        // The single stepped value is the form's own, for example 0.02 mA for the npn board; any
        // other value would change the commands.
        const double first = c.values[m.family->stepped];
        const auto one = measure::run_family(family, m, c.values, std::vector{first}, {}, no_pause);

        EXPECT_EQ(commands(family_bytes->bytes()), commands(plain_bytes->bytes()));
        ASSERT_EQ(one.curves.size(), 1u);
        EXPECT_EQ(one.curves[0].label, "") << "a plain run keeps the plain look";
        EXPECT_EQ(one.curves[0].curve.y, curve.y);
    }
}

// The search runs with the collector at 0 V, the transistor saturated, and part of the base
// current leaves through the collector junction; in the active region less flows.
TEST(NpnOutputFamily, LabelsGiveTheBaseCurrentFlowingInTheActiveRegion) {
    auto link = configured("sim:npn-output");
    const auto family = measure::run_family(*link, measure::npn_output_measurement(), NPN_FORM,
                                            std::vector{0.01, 0.02, 0.04});
    // The current that one ADC code across the 10000 ohm base resistor stands for, about 0.00008
    // mA.
    const double one_code_ma = 3300.0 / (10000 * 4096.0);
    const std::regex label(R"(I_b = (\S+) mA \(set (\S+)\))");
    for (const auto& curve : family.curves) {
        SCOPED_TRACE(curve.label);
        std::smatch parts;
        // The matches point into curve.label, so the label has to stay alive while parts is used.
        ASSERT_TRUE(std::regex_match(curve.label, parts, label));
        const double shown = std::stod(parts[1]), set = std::stod(parts[2]);
        // What the part's gain says must have flowed for the collector current at the last point.
        const double vce = curve.curve.x.back() / 1000.0, ic = curve.curve.y.back();
        // gain_at takes the base current in A and the collector voltage in V, hence the divisions
        // by 1000. The collector current stays in mA, so the quotient is in mA like the label.
        const double flowing = ic / sim::SMALL_SIGNAL_NPN.gain_at(shown / 1000.0, vce, sim::ROOM);
        // Two codes, about 0.00016 mA, leave room for the reading's own step and for the label's
        // rounding to four decimals.
        EXPECT_NEAR(shown, flowing, 2 * one_code_ma);
        EXPECT_LT(shown, 0.9 * set) << "the typed current is not what flowed";
    }
}

// Left where the previous, higher current put it, the readings would already meet a lower target
// and the search would apply nothing.
TEST(NpnOutputFamily, AFallingListMeasuresEachCurveAtItsOwnCurrent) {
    auto link = configured("sim:npn-output");
    const auto family =
        measure::run_family(*link, measure::npn_output_measurement(), NPN_FORM, std::vector{0.04, 0.01});
    ASSERT_EQ(family.curves.size(), 2u);
    // A quarter of the base current should give roughly a quarter of the collector current. Below
    // a third is enough to show that the second curve did not keep the drive of the first.
    EXPECT_LT(family.curves[1].curve.y.back(), family.curves[0].curve.y.back() / 3);
    EXPECT_TRUE(family.curves[1].label.ends_with("(set 0.010)")) << family.curves[1].label;
}

// Scripts the ADC so that the base current changes when the collector rises, which shows from the
// label alone at which moment the base was read.
TEST(NpnOutputFamily, EachCurveSearchesFromNoDriveAndReadsTheBaseAtTheLastPoint) {
    testing_support::ModelLink board;
    // 200 codes across the base resistor once DAC 1 reaches 600 mV; 150 once the collector is up.
    board.adc = [](int channel, const std::array<int, 2>& dac) {
        // DAC 0 at 1 mV still leaves 200 codes, while the last point at 6 mV brings 150. A reading
        // taken during the search would therefore give 0.0161 mA instead of 0.0121.
        const int base = dac[1] < 600 ? 0 : dac[0] > 3 ? 150 : 200;
        return channel == 2 ? 1000 + base : 1000;
    };
    const auto curve = measure::npn_output_family_curve(board, 10000, 0.01, 0, 10, 5, 100);
    // The search starts at DAC1=0, finds no current, and stops at 600, where 200 codes exceed the
    // 0.01 mA target. Two points follow, each reading ADC0 and ADC1. The base pair ADC2 and ADC3
    // is read once more before DAC 0 returns to 0, as the collector voltage must still be up.
    EXPECT_EQ(commands(board.written),
              (Commands{"DAC1=0", "ADC2", "ADC3", "DAC1=600", "ADC2", "ADC3", "DAC0=1", "ADC0", "ADC1",
                        "DAC0=6", "ADC0", "ADC1", "ADC2", "ADC3", "DAC0=0"}));
    EXPECT_EQ(curve.label, "I_b = 0.0121 mA (set 0.010)"); // 150 codes: 0.01208 mA
    EXPECT_EQ(curve.curve.x.size(), 2u);
}

// Asks for the stop from inside the point callback, so it falls at a known place: the first curve
// has its 30 points and the second is under way.
TEST(FamilyRun, StopKeepsTheFinishedCurvesAndDropsThePartialOne) {
    const Measurement& m = measure::nmos_output_measurement();
    // Shared ownership lets the recording outlast the link, which belongs to the run, so the final
    // commands can still be checked afterwards.
    auto bytes = std::make_shared<testing_support::Recording>();
    std::stop_source stop;
    std::vector<LabelledCurve> finished;
    int points = 0;
    measure::RunRequest request;
    request.open = [bytes](const std::string& port) {
        return std::make_unique<testing_support::RecordingLink>(sim::open_simulated_link(port), bytes);
    };
    request.port = "sim:nmos-output";
    request.job = [&](SerialLink& ser, const measure::Pause& pause) {
        const auto on_point = [&](double, double) {
            // The counter runs on across curves: points 1 to 30 belong to the first, so the 35th
            // is the fifth of the second.
            if (++points == 35) { // five points into the second curve
                stop.request_stop();
            }
        };
        measure::run_family(ser, m, NMOS_FORM, std::vector<double>{1600, 1700, 1800}, on_point, pause,
                            [&](const LabelledCurve& curve) { finished.push_back(curve); });
    };
    const auto result = measure::run_measurement(request, stop.get_token());

    EXPECT_EQ(result.outcome, measure::RunOutcome::Stopped);
    // Five points of the second curve had been reported, yet the curve callback ran just once: it
    // takes whole curves, never a partial one.
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].label, "U_g = 1600 mV");
    EXPECT_EQ(finished[0].curve.x.size(), 30u);
    const auto sent = commands(bytes->bytes());
    // A stopped run still ends by resetting the board, and does so once for the whole family, not
    // once per curve.
    EXPECT_EQ(sent.back(), "RESET");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "RESET"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "CHECK"), 1) << "the board is checked and configured once";
}

// The third base current is out of the search's reach: the two curves before it are handed out,
// and the failure names the curve and the current.
TEST(FamilyRun, ACurveOutOfReachNamesItselfAfterTheFinishedCurves) {
    const Measurement& m = measure::npn_output_measurement();
    // The form's own b_current of 0.1 mA is within reach, so the failure can come only from the
    // stepped list.
    const FormValues npn = form({{"b_resistor", 10000},
                                 {"b_current", 0.1},
                                 {"c_resistor", 100},
                                 {"start", 0},
                                 {"stop", 300},
                                 {"step", 100}});
    std::vector<LabelledCurve> finished;
    measure::RunRequest request;
    request.open = [](const std::string& port) { return sim::open_simulated_link(port); };
    request.port = "sim:npn-output";
    request.job = [&](SerialLink& ser, const measure::Pause& pause) {
        measure::run_family(ser, m, npn, std::vector<double>{0.1, 0.2, 0.3, 0.4}, {}, pause,
                            [&](const LabelledCurve& curve) { finished.push_back(curve); });
    };
    const auto result = measure::run_measurement(request);
    EXPECT_EQ(result.outcome, measure::RunOutcome::Failed);
    // The message counts curves from 1, unlike the zero-based index in the range and rule results.
    // Driving 0.3 mA through 10000 ohms takes 3000 mV, which leaves just 300 mV of the 3300 for
    // the base junction, too little to reach the target.
    EXPECT_EQ(result.detail,
              "curve 3 of 4: base current 0.3 mA cannot be reached within 0 to 3300 mV; with a 10000 Ω base "
              "resistor the search reaches up to 0.28 mA at most");
    // The failure ends the family: 0.4 mA is not tried, and the two curves already handed out
    // remain with the caller.
    EXPECT_EQ(finished.size(), 2u);
}

// The result holds the zero-based position of the offending value, the value, the bound and the
// side. Of 3500 and 4000, both too high, the earlier is reported.
TEST(FamilyRange, TheFirstValueOutsideTheSteppedFieldsRangeAndTheBoundItPasses) {
    const measure::SteppedRange millivolts{0, 3300};
    const auto above = measure::first_out_of_range(millivolts, std::vector<double>{2500, 3000, 3500, 4000});
    ASSERT_TRUE(above);
    EXPECT_EQ(above->curve, 2u);
    EXPECT_EQ(above->value, 3500);
    EXPECT_EQ(above->bound, 3300);
    EXPECT_TRUE(above->above);
    // Without an upper bound only the lower one applies. The value 0 lies on the bound and passes,
    // so the third value, -0.01, is the one found.
    const auto below = measure::first_out_of_range({0, std::nullopt}, std::vector<double>{0.02, 0, -0.01});
    ASSERT_TRUE(below);
    EXPECT_EQ(below->curve, 2u);
    EXPECT_FALSE(below->above);
    // Both ends belong to the range: 0 and 3300 are accepted.
    EXPECT_FALSE(measure::first_out_of_range(millivolts, std::vector<double>{0, 3300}));
    for (const Measurement* m : measure::all_measurements()) {
        if (m->family) {
            EXPECT_EQ(m->family->range.lowest, 0) << m->id;
        }
    }
}

// The total is points per curve times curves: 3300 / 110 = 30 points, so three curves give 90. The
// values themselves do not matter, only how many there are.
TEST(FamilyPlan, ProgressSpansEveryCurve) {
    const auto& m = measure::nmos_output_measurement();
    EXPECT_EQ(measure::family_planned_points(m, NMOS_FORM, std::vector<double>{1600, 1700, 1800}), 90);
    EXPECT_EQ(measure::family_planned_points(m, NMOS_FORM, std::vector<double>{1600}), 30);
}

// The rules work out the last value as first + (curves - 1) * step. From 2900 by 200, three curves
// end at 3300 and pass; from 3000 they end at 3400 and fail. A falling step is allowed as long as
// the last value stays in range.
TEST(FamilyRules, TheWindowsCountAndStepAreCheckedForTheLastCurve) {
    const struct {
        const char* what;
        const Measurement& (*measurement)();
        FormValues values;
        const char* broken; // empty: valid
    } cases[] = {
        {"three gate voltages", measure::nmos_output_measurement,
         form({{"g_voltage", 1600}, {"g_voltage_step", 200}, {"curves", 3}}), ""},
        {"last gate voltage 3300", measure::nmos_output_measurement,
         form({{"g_voltage", 2900}, {"g_voltage_step", 200}, {"curves", 3}}), ""},
        {"last gate voltage 3400", measure::nmos_output_measurement,
         form({{"g_voltage", 3000}, {"g_voltage_step", 200}, {"curves", 3}}),
         "0 <= gate-voltage + (curves-1) * gate-voltage-step <= 3300"},
        {"falling below 0 V", measure::nmos_output_measurement,
         form({{"g_voltage", 200}, {"g_voltage_step", -200}, {"curves", 3}}),
         "0 <= gate-voltage + (curves-1) * gate-voltage-step <= 3300"},
        {"no curves", measure::nmos_output_measurement,
         form({{"g_voltage", 200}, {"g_voltage_step", 200}, {"curves", 0}}), "1 <= curves <= 100"},
        {"too many curves", measure::custom_measurement,
         form({{"dac2_voltage", 0}, {"dac2_voltage_step", 0}, {"curves", 101}}), "1 <= curves <= 100"},
        {"DAC2 past full scale", measure::custom_measurement,
         form({{"dac2_voltage", 3300}, {"dac2_voltage_step", 1}, {"curves", 2}}),
         "0 <= dac2-voltage + (curves-1) * dac2-voltage-step <= 3300"},
        {"base current falling to 0", measure::npn_output_measurement,
         form({{"b_current", 0.02}, {"b_current_step", -0.01}, {"curves", 3}}), ""},
        {"base current falling below 0", measure::npn_output_measurement,
         form({{"b_current", 0.02}, {"b_current_step", -0.01}, {"curves", 4}}),
         "base-current + (curves-1) * base-current-step >= 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& rules = c.measurement().family->rules;
        const measure::Rule* broken = measure::first_broken_rule(rules, c.values);
        // No broken rule comes back as a null pointer, turned into an empty string here to match
        // the valid cases.
        EXPECT_EQ(broken ? std::string(broken->text) : "", c.broken);
    }
}

// A typed list has no count or step, so each value is put to the rule for the single field, and
// the result names the rule and the zero-based curve.
TEST(FamilyRules, AListIsCheckedCurveByCurveWithTheFieldsOwnRules) {
    FormValues npn = NPN_FORM, nmos = NMOS_FORM;
    const auto& npn_output = measure::npn_output_measurement();
    const auto& nmos_output = measure::nmos_output_measurement();

    // Both 3400 and 3500 break the rule; the earlier one, at position 1, is reported.
    const auto high =
        measure::first_broken_family_rule(nmos_output, nmos, std::vector<double>{1600, 3400, 3500});
    ASSERT_TRUE(high);
    EXPECT_EQ(high->rule->text, "0 <= gate-voltage <= 3300");
    EXPECT_EQ(high->curve, 1u);

    const auto negative =
        measure::first_broken_family_rule(npn_output, npn, std::vector<double>{0.01, -0.01});
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->rule->text, "base-current >= 0");
    EXPECT_EQ(negative->curve, 1u);

    EXPECT_FALSE(measure::first_broken_family_rule(nmos_output, nmos, std::vector<double>{0, 3300}));
}

// Walks the table of measurements, so a family added later is checked here too; the total at the
// end must then be raised with it.
TEST(FamilyTable, EachFamilyStepsOneOfItsOwnFieldsWithAnIncrementOfTheSameKind) {
    int families_found = 0;
    for (const Measurement* m : measure::all_measurements()) {
        if (!m->family) {
            continue;
        }
        ++families_found;
        SCOPED_TRACE(m->id);
        const auto stepped = std::find_if(m->fields.begin(), m->fields.end(),
                                          [&](const auto& field) { return field.key == m->family->stepped; });
        // Has to stop the test on failure, since the next line dereferences the iterator.
        ASSERT_NE(stepped, m->fields.end());
        EXPECT_EQ(m->family->increment.kind, stepped->kind);
        // Builds the form from the default texts of the count and the increment, with 1 as an
        // arbitrary first value. The parse results are dereferenced unchecked, so both texts must
        // be valid for their fields. One value back means the default count is 1.
        FormValues defaults;
        defaults.set(m->family->stepped, 1);
        defaults.set(measure::CURVES_KEY, *measure::parse_field(m->family->count, m->family->count_text));
        defaults.set(m->family->increment.key,
                     *measure::parse_field(m->family->increment, m->family->increment_text));
        EXPECT_EQ(measure::family_values(*m->family, defaults), std::vector<double>{1})
            << "the form starts with one curve";
    }
    // Keeps the loop from passing without having checked a single family.
    EXPECT_EQ(families_found, 3);
}

// The comparison is exact, which plain arithmetic on doubles would fail: 0.1 + 2 * 0.1 gives
// 0.30000000000000004, not 0.3. A falling step works the same way.
TEST(SteppedValues, DecimalStepsGiveTheValuesAsTyped) {
    EXPECT_EQ(measure::stepped_values(0.01, 0.01, 4), (std::vector<double>{0.01, 0.02, 0.03, 0.04}));
    EXPECT_EQ(measure::stepped_values(0.1, 0.1, 3), (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(measure::stepped_values(1600, 200, 3), (std::vector<double>{1600, 1800, 2000}));
    EXPECT_EQ(measure::stepped_values(2000, -200, 2), (std::vector<double>{2000, 1800}));
}

// The decimals of the measured current follow the size of one code, 3300 / 4096 mV over the base
// resistor: 100 ohms gives 0.008 mA and two decimals, 100000 ohms gives 0.000008 mA and five. The
// target shows at least three decimals, and more when typed so, as in 0.0125.
TEST(BaseCurrentLabel, ShowsTheMeasuredCurrentToOneCodeAndTheTargetAsTyped) {
    const struct {
        double measured, set, base_r;
        const char* label;
    } cases[] = {
        {0.014714, 0.02, 10000, "I_b = 0.0147 mA (set 0.020)"}, // one code: 0.00008 mA
        {0.14714, 0.2, 1000, "I_b = 0.147 mA (set 0.200)"},     // one code: 0.0008 mA
        {0.0014714, 0.0015, 100000, "I_b = 0.00147 mA (set 0.0015)"},
        {0.012, 0.0125, 10000, "I_b = 0.0120 mA (set 0.0125)"},
        {1.5, 2, 100, "I_b = 1.50 mA (set 2.000)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(measure::base_current_label(c.measured, c.set, c.base_r), c.label);
    }
}

} // namespace
