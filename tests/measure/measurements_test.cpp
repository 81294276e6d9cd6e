// The eight measurements' range rules (the step bound differs per screen on purpose), their
// progress plan and the texts of the single-point results.

#include "measure/measurements.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <utility>

namespace {

using measure::FormValues;
using measure::Measurement;

// The averaging is set first, so every form starts with an accepted 20 and a rule case breaks only
// on the numbers it varies. A later set of the same key replaces the value.
FormValues values(std::initializer_list<std::pair<const char*, double>> fields) {
    FormValues v;
    v.set(measure::AVERAGE_KEY, 20);
    for (const auto& [key, value] : fields) {
        v.set(key, value);
    }
    return v;
}

// The measurement is held as a function and called in the loop; the text is there to name the case
// when it fails.
struct RuleCase {
    const Measurement& (*measurement)();
    const char* what;
    FormValues form;
    bool valid;
};

// Each lambda fills in resistors or voltages that pass and leaves open just the numbers under
// test, so a refusal points at one of those.
TEST(MeasurementRules, AcceptAndRejectAtEachScreensBounds) {
    using namespace measure;
    const auto va = [](double s, double e, double d) {
        return values({{"resistor", 100}, {"start", s}, {"stop", e}, {"step", d}});
    };
    const auto trans = [](double s, double e, double d) {
        return values({{"b_resistor", 10000}, {"c_resistor", 100}, {"start", s}, {"stop", e}, {"step", d}});
    };
    const auto nmos_t = [](double s, double e, double d) {
        return values({{"d_resistor", 100}, {"start", s}, {"stop", e}, {"step", d}});
    };
    const auto nmos_o = [](double s, double e, double d) {
        return values({{"g_voltage", 2000}, {"d_resistor", 100}, {"start", s}, {"stop", e}, {"step", d}});
    };
    // Here the sweep is fixed at 0 to 3300 in steps of 10, and the collector resistor and the base
    // current vary instead.
    const auto out = [](double c_resistor, double b_current) {
        return values({{"b_resistor", 10000},
                       {"b_current", b_current},
                       {"c_resistor", c_resistor},
                       {"start", 0},
                       {"stop", 3300},
                       {"step", 10}});
    };
    // X and Y hold the index of the chosen source, stored as a double like the other form values.
    const auto custom = [](double dac2, double s, double e, double d) {
        return values({{"dac2_voltage", dac2}, {"start", s}, {"stop", e}, {"step", d}, {"X", 0}, {"Y", 1}});
    };
    // There is no sweep here: the single base current is stored under the key "start".
    const auto beta = [](double current) {
        return values({{"base_resistor", 10000}, {"collector_resistor", 100}, {"start", current}});
    };
    const auto h11 = [](double start, double stop) {
        return values(
            {{"base_resistor", 10000}, {"collector_resistor", 100}, {"start", start}, {"stop", stop}});
    };
    // Three copies of a form that passes, differing only in averaging: 0 and 256 lie outside the
    // accepted range and 255 is its upper end.
    FormValues averaging_0 = va(0, 3300, 10), averaging_256 = va(0, 3300, 10),
               averaging_255 = va(0, 3300, 10);
    averaging_0.set(AVERAGE_KEY, 0);
    averaging_256.set(AVERAGE_KEY, 256);
    averaging_255.set(AVERAGE_KEY, 255);

    // The step bound has three forms. V-A compares the step with 3300 and not with the span, so
    // 3299 passes even over 0 to 10. The transfer sweeps allow a step up to the span: over 100 to
    // 300, 200 passes, and for the NPN 201 fails. N-MOS output and custom need a step below the
    // span, so there 200 already fails.
    const RuleCase cases[] = {
        {va_char_measurement, "VA full range", va(0, 3300, 10), true},
        {va_char_measurement, "VA start equals stop", va(500, 500, 10), true},
        {va_char_measurement, "VA step 0", va(0, 3300, 0), false},
        {va_char_measurement, "VA step 3300", va(0, 3300, 3300), false},
        {va_char_measurement, "VA step 3299 over a short range", va(0, 10, 3299), true},
        {va_char_measurement, "VA start above stop", va(20, 10, 1), false},
        {va_char_measurement, "VA stop 3301", va(0, 3301, 1), false},
        {va_char_measurement, "averaging 0", averaging_0, false},
        {va_char_measurement, "averaging 256", averaging_256, false},
        {va_char_measurement, "averaging 255", averaging_255, true},
        {npn_trans_measurement, "NPN transfer step equal to the span", trans(100, 300, 200), true},
        {npn_trans_measurement, "NPN transfer step above the span", trans(100, 300, 201), false},
        {npn_trans_measurement, "NPN transfer step 0", trans(100, 300, 0), false},
        {npn_trans_measurement, "NPN transfer start equals stop", trans(300, 300, 1), false},
        {nmos_transf_measurement, "N-MOS transfer step equal to the span", nmos_t(100, 300, 200), true},
        {nmos_output_measurement, "N-MOS output step equal to the span", nmos_o(100, 300, 200), false},
        {nmos_output_measurement, "N-MOS output step below the span", nmos_o(100, 300, 199), true},
        {npn_output_measurement, "NPN output collector resistor 0", out(0, 0.1), false},
        {npn_output_measurement, "NPN output negative collector resistor", out(-100, 0.1), true},
        {npn_output_measurement, "NPN output negative base current", out(100, -0.1), false},
        {custom_measurement, "custom DAC2 3300", custom(3300, 0, 100, 10), true},
        {custom_measurement, "custom DAC2 3301", custom(3301, 0, 100, 10), false},
        {custom_measurement, "custom start equals stop", custom(0, 100, 100, 1), false},
        {custom_measurement, "custom step equal to the span", custom(0, 100, 300, 200), false},
        {npn_beta_measurement, "beta base current 0", beta(0), true},
        {npn_beta_measurement, "beta negative base current", beta(-0.1), false},
        {npn_h11_measurement, "h11 stop above start", h11(0.01, 0.02), true},
        {npn_h11_measurement, "h11 stop equal to start", h11(0.02, 0.02), false},
    };
    for (const auto& c : cases) {
        const Measurement& m = c.measurement();
        // A null pointer means that no rule is broken. Otherwise it points at the broken rule,
        // whose text goes into the failure message.
        const measure::Rule* broken = measure::first_broken_rule(m.rules, c.form);
        EXPECT_EQ(broken == nullptr, c.valid)
            << c.what << (broken ? ": broke " + std::string(broken->text) : "");
    }
}

TEST(MeasurementRules, EveryRuleNamesOneOfTheFormsFields) {
    for (const Measurement* m : measure::all_measurements()) {
        for (const auto& rule : m->rules) {
            // The averaging key is accepted up front because the loop below looks only through the
            // measurement's own fields.
            bool known = rule.field == measure::AVERAGE_KEY;
            for (const auto& field : m->fields) {
                known = known || field.key == rule.field;
            }
            EXPECT_TRUE(known) << m->id << ": " << rule.text;
            // A refusal quotes the rule: it speaks of the option the user typed.
            const std::string_view option = measure::option_of(*m, rule.field);
            EXPECT_NE(rule.text.find(option), std::string::npos) << m->id << ": " << rule.text;
        }
    }
}

// A record keys each setting by its option, and the analysis finds the resistors by key: both
// must name exactly one field.
TEST(MeasurementTable, OptionsAreUniqueAndTheSenseResistorsAreDecimalFields) {
    for (const Measurement* m : measure::all_measurements()) {
        SCOPED_TRACE(std::string(m->id));
        std::set<std::string_view> options;
        for (const measure::FieldInfo* field : measure::all_fields(*m)) {
            // insert reports false in second when the option is already in the set, which is how a
            // duplicate shows.
            EXPECT_TRUE(options.insert(field->option).second) << field->option;
            // Pointers are compared, so the lookup must return this very entry and not another one
            // that looks the same.
            EXPECT_EQ(measure::field_with_option(*m, field->option), field);
            EXPECT_EQ(measure::field_with_key(*m, field->key), field);
        }
        // Either sense resistor may be absent, and an absent one is skipped.
        for (const std::optional<measure::Key> key : {m->sense.y, m->sense.x}) {
            if (!key) {
                continue;
            }
            const measure::FieldInfo* field = measure::field_with_key(*m, *key);
            // ASSERT rather than EXPECT, because the lines below read through the pointer.
            ASSERT_NE(field, nullptr) << measure::stem(*key);
            EXPECT_EQ(field->kind, measure::FieldKind::Decimal);
            EXPECT_TRUE(field->option.ends_with("resistor")) << field->option;
        }
        // The y resistor is missing exactly for the single-point results and for "custom". A new
        // curve measurement without one fails here.
        EXPECT_EQ(!m->sense.y, m->kind != measure::ResultKind::Curve || m->id == "custom");
    }
    // What the window starts with and an option left out means.
    EXPECT_EQ(measure::parse_field(measure::AVERAGE_FIELD, measure::AVERAGE_FIELD.default_text),
              measure::DEFAULT_AVERAGE);
    // The default is an index into the divider table, not the divider itself; at() throws if the
    // index lies past the end.
    EXPECT_EQ(communication::PRESCALER_DIVIDERS.at(measure::DEFAULT_PRESCALER_INDEX), 32);
}

// The stop value is not itself measured. V-A from 0 to 10 by 5 is moved to start at 1 and gives 1
// and 6; 100 to 300 by 100 gives 100 and 200; a start equal to the stop gives no point, although
// the V-A rules accept it.
TEST(MeasurementPlan, PlannedPointsFollowTheSweepThatRuns) {
    EXPECT_EQ(
        measure::va_char_measurement().planned_points(values({{"start", 0}, {"stop", 10}, {"step", 5}})), 2)
        << "a start of 0 is measured from 1 mV";
    EXPECT_EQ(measure::npn_trans_measurement().planned_points(
                  values({{"start", 100}, {"stop", 300}, {"step", 100}})),
              2);
    EXPECT_EQ(measure::va_char_measurement().planned_points(values({{"start", 7}, {"stop", 7}, {"step", 5}})),
              0);
}

// The sweep 0 to 2 by 1 starts at 1 mV and leaves out 2, so one point is measured. Channel 0 less
// channel 1 is 2000 - 1000 = 1000 codes, or 3300 * 1000 / 4096 = 805.7 mV across the component.
// Channel 1 reads 1000 codes across 100 ohm, and millivolts over ohms give 8.06 mA.
TEST(MeasurementRun, VaMeasuresTheComponentWithTheSenseResistorGrounded) {
    testing_support::ModelLink board;
    board.adc = [](int channel, const std::array<int, 2>&) { return channel == 0 ? 2000 : 1000; };
    const auto result = measure::va_char_measurement().run(
        board, values({{"resistor", 100}, {"start", 0}, {"stop", 2}, {"step", 1}}), {}, {});
    const auto& curve = std::get<measure::Curve>(result);
    EXPECT_EQ(curve.x, (std::vector<double>{3300.0 * 1000 / 4096}));
    // The doubles are compared exactly, so the order of the operations matters: dividing by 100 in
    // a separate step could change the last bit.
    EXPECT_EQ(curve.y, (std::vector<double>{3300.0 * 1000 / (100 * 4096.0)}));
}

// The currents are built from codes: 1241 over 10000 ohm is 0.100 mA and 1532 over 100 ohm is
// 12.346 mA. The h11 text ends with a line break and the beta text does not. 1.2345 prints as
// 1.234, not 1.235, and -0.04 keeps its sign as "-0.0".
TEST(ResultText, BetaAndH11ReadAsPrinted) {
    EXPECT_EQ(measure::format_beta({123, 3300.0 * 1241 / (10000 * 4095.0), 3300.0 * 1532 / (100 * 4095.0)}),
              "I_b = 0.100 mA, I_c = 12.346 mA\nBeta = 123");
    EXPECT_EQ(measure::format_h11({2345.66, 1.2345}), "h11 = 2345.7 ohm at i_c = 1.234 mA\n");
    EXPECT_EQ(measure::format_h11({-0.04, 0.0}), "h11 = -0.0 ohm at i_c = 0.000 mA\n");
}

// The first multiplier goes to x and the second to y; two different factors would show a swap.
TEST(Scaling, MultipliersApplyToEveryValue) {
    const auto curve = measure::scaled({{1.0, 2.0}, {0.5, -1.0}}, 2.0, 1000.0);
    EXPECT_EQ(curve.x, (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(curve.y, (std::vector<double>{500.0, -1000.0}));
}

} // namespace
