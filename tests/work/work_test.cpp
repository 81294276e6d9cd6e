// The user's work: each stored curve keeps the settings of its own run and is analysed with
// them, families are kept with the curves they measured, the record made of it reads back into
// the same work, and the one comparison line both front ends print.

#include "measure/measurements.h"
#include "measure/sweeps.h"
#include "record/settings.h"
#include "work/work.h"

#include "support/configured_board.h"

#include <gtest/gtest.h>

namespace {

using work::RunSettings;
using work::Work;

const measure::Measurement& va = measure::va_char_measurement();

// The simulated diode through a 100 ohm sense resistor, as the procedure returns it.
const measure::Curve& diode() {
    static const measure::Curve curve = [] {
        auto board = testing_support::configured_board("sim:diode");
        return measure::va_char(*board, 0, 3300, 20, 100.0, false);
    }();
    return curve;
}

RunSettings va_run(double y_multiplier, const std::string& port = "sim:diode") {
    measure::FormValues v;
    for (auto [key, value] : {std::pair{"resistor", 100.0},
                              {"start", 0.0},
                              {"stop", 3300.0},
                              {"step", 20.0},
                              {"average", 20.0},
                              {"x_multiplier", 1.0},
                              {"y_multiplier", y_multiplier}}) {
        v.set(key, value);
    }
    return {v, {}, port, 1, {}, "2026-01-02T03:04:05Z"};
}

std::optional<double> value_of(const std::vector<analysis::Parameter>& parameters, const std::string& name) {
    for (const analysis::Parameter& p : parameters) {
        if (p.name == name) {
            return p.value;
        }
    }
    return std::nullopt;
}

// The board's identity the run was told travels with each of its curves into the record.
TEST(Work, ARunsPortStableNameAndBoardSerialAreEachCurves) {
    Work w(va);
    RunSettings run = va_run(1, "/dev/ttyUSB1");
    run.seed.reset();
    run.port_stable_name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3ZP-if00-port0";
    run.board_serial = "A10K3ZP";
    w.start_run(run);
    w.add_curve(diode(), "");
    const record::Record r = record::read_record(record::write_record(w.to_record()), "va");
    ASSERT_EQ(r.curves.size(), 1u);
    EXPECT_EQ(r.curves[0].port, "/dev/ttyUSB1");
    EXPECT_EQ(r.curves[0].port_stable_name, run.port_stable_name);
    EXPECT_EQ(r.curves[0].board_serial, "A10K3ZP");
}

// Two runs held with different Y multipliers: each curve is kept as measured and shown
// multiplied by its own multiplier, in the work, in its record and in the work opened from that
// record.
TEST(Work, EachCurveIsAnalysedWithTheSettingsOfItsOwnRun) {
    Work w(va);
    w.start_run(va_run(1));
    w.add_curve(diode(), "");
    w.start_run(va_run(1000, "sim:led"));
    w.add_curve(diode(), "");
    EXPECT_EQ(w.curves()[1].curve.y, diode().y);
    EXPECT_EQ(w.shown(1).y, measure::scaled(diode(), 1, 1000).y);

    const auto ideality = value_of(w.parameters(0), "ideality");
    ASSERT_TRUE(ideality);
    EXPECT_NEAR(*ideality, 1.75, 0.1);
    EXPECT_EQ(value_of(w.parameters(1), "ideality"), ideality);
    EXPECT_EQ(value_of(w.parameters(1), "vf_1mA"), value_of(w.parameters(0), "vf_1mA"));

    const std::string bytes = record::write_record(w.to_record());
    const record::Record r = record::read_record(bytes, "va");
    ASSERT_EQ(r.curves.size(), 2u);
    EXPECT_EQ(std::get<double>(r.curves[0].settings.at("y-multiplier")), 1);
    EXPECT_EQ(std::get<double>(r.curves[1].settings.at("y-multiplier")), 1000);
    EXPECT_EQ(r.curves[1].curve.y, diode().y) << "the record keeps the curve as measured";
    EXPECT_EQ(r.curves[1].curve.readings, diode().readings);
    EXPECT_EQ(r.curves[0].port, "sim:diode");
    EXPECT_EQ(r.curves[1].port, "sim:led");
    EXPECT_EQ(std::get<double>(r.curves[1].settings.at("seed")), 1);
    Work opened(va);
    opened.open(r);
    EXPECT_EQ(value_of(opened.parameters(1), "ideality"), ideality);
    EXPECT_EQ(record::write_record(opened.to_record()), bytes)
        << "a record written by this version, opened and saved unchanged, is the same record";
}

RunSettings nmos_family_run(std::vector<double> gates) {
    measure::FormValues v;
    for (auto [key, value] : {std::pair{"g_voltage", gates.front()},
                              {"d_resistor", 100.0},
                              {"start", 0.0},
                              {"stop", 3300.0},
                              {"step", 100.0},
                              {"average", 20.0},
                              {"x_multiplier", 1.0},
                              {"y_multiplier", 1.0},
                              {"curves", 4.0},
                              {"g_voltage_step", 200.0}}) {
        v.set(key, value);
    }
    return {v, {}, "sim:nmos-output", std::nullopt, std::move(gates), "2026-01-02T03:04:05Z"};
}

// A family stopped after two of four curves: the curves carry the gate voltage each was measured
// at, and the family says what was asked for.
TEST(Work, AFamilyKeepsEachCurvesSteppedValueAndWhatWasAskedFor) {
    Work w(measure::nmos_output_measurement());
    w.start_run(nmos_family_run({2000, 2200, 2400, 2600}));
    w.add_curve({{1, 2}, {0.1, 0.2}}, "U_g = 2000 mV");
    w.add_curve({{1, 2}, {0.2, 0.4}}, "U_g = 2200 mV");

    const record::Record r = w.to_record();
    ASSERT_EQ(r.curves.size(), 2u);
    EXPECT_EQ(std::get<double>(r.curves[0].settings.at("gate-voltage")), 2000);
    EXPECT_EQ(std::get<double>(r.curves[1].settings.at("gate-voltage")), 2200);
    EXPECT_FALSE(r.curves[0].settings.contains("curves")) << "how many is the family's, not the curve's";
    EXPECT_FALSE(r.curves[0].settings.contains("simulate")) << "measured on real hardware";
    ASSERT_EQ(r.families.size(), 1u);
    EXPECT_EQ(r.families[0].stepped, "gate-voltage");
    EXPECT_EQ(r.families[0].values, (std::vector<double>{2000, 2200, 2400, 2600}));
    EXPECT_EQ(r.families[0].curves, (std::vector<int>{0, 1}));
    EXPECT_EQ(w.family_of(1), &w.families()[0]);

    // A plain run after it is no family's; a run that failed gives its curves back.
    w.start_run(nmos_family_run({1800}));
    w.add_curve({{1}, {0.1}}, "");
    EXPECT_EQ(w.family_of(2), nullptr);
    w.start_run(nmos_family_run({1600, 1800}));
    w.add_curve({{1}, {0.1}}, "U_g = 1600 mV");
    EXPECT_EQ(w.families().size(), 2u);
    w.truncate(3);
    EXPECT_EQ(w.curves().size(), 3u);
    EXPECT_EQ(w.families().size(), 1u);
    w.clear();
    EXPECT_TRUE(w.curves().empty() && w.families().empty());
}

// Values given as they are shown (the window's X and Y lists written from outside a run) take
// the place of a curve's: that axis is no longer multiplied, its readings no longer form it, and
// what else made it stays. Curves the store did not have are added knowing nothing of their making.
TEST(Work, ValuesGivenAsShownTakeTheCurvesPlace) {
    Work w(va);
    w.start_run(va_run(1000));
    w.add_curve(diode(), "");
    w.set_shown(0, Work::Axis::y, {3, 4});
    const record::LabelledCurve& c = w.curves()[0];
    EXPECT_EQ(w.shown(0).y, (std::vector<double>{3, 4}));
    EXPECT_EQ(w.shown(0).x, diode().x);
    EXPECT_TRUE(c.curve.readings.empty());
    EXPECT_EQ(std::get<double>(c.settings.at("y-multiplier")), 1);
    EXPECT_EQ(c.port, "sim:diode");

    w.set_shown(2, Work::Axis::x, {5});
    w.set_label(2, "third");
    ASSERT_EQ(w.curves().size(), 3u);
    EXPECT_TRUE(w.curves()[1].settings.empty() && w.curves()[1].curve.x.empty());
    EXPECT_EQ(w.curves()[2].label, "third");
    EXPECT_EQ(w.curves()[2].x_unit, "mV");
    w.resize(1);
    EXPECT_EQ(w.curves().size(), 1u);
}

TEST(Work, CurvesAreComparedWithTheFirstReferenceAndJudgedByTheTolerance) {
    Work w(va);
    EXPECT_FALSE(w.compare(diode()));
    w.add_references({{"", diode(), "mV", "mA"}, {"second", {{1}, {1}}, "mV", "mA"}}, "good.json");
    EXPECT_EQ(w.references()[0].label, "good.json 1");
    w.set_tolerance(5);
    w.start_run(va_run(1));
    w.add_curve(diode(), "");
    const auto& c = w.curves()[0].comparison;
    ASSERT_TRUE(c && c->pass);
    EXPECT_TRUE(*c->pass);
    EXPECT_EQ(c->reference, "good.json");
    EXPECT_EQ(c->comparison.max_deviation, 0.0);
    w.add_curve(measure::scaled(diode(), 1, 2), "");
    EXPECT_FALSE(*w.curves()[1].comparison->pass);
}

// A family against a saved family: each curve is compared with the reference curve measured at
// its own gate voltage, and one whose voltage the reference lacks with the first curve.
TEST(Work, AFamilysCurveIsComparedWithTheReferenceCurveOfItsSteppedValue) {
    const measure::Measurement& nmos = measure::nmos_output_measurement();
    const auto curve_at = [](double level) { return measure::Curve{{0, 1000, 2000}, {0, level, level}}; };
    std::vector<record::LabelledCurve> reference;
    for (double gate : {1600.0, 1800.0, 2000.0}) {
        reference.push_back({"", curve_at(gate / 100), "mV", "mA", {{"gate-voltage", gate}}});
    }
    Work w(nmos);
    w.add_references(reference, "family.json");
    w.add_references({{"", curve_at(18), "mV", "mA", {{"gate-voltage", 2200.0}}}}, "other.json");
    measure::FormValues v;
    for (auto [key, value] : {std::pair{"g_voltage", 1800.0},
                              {"d_resistor", 100.0},
                              {"start", 0.0},
                              {"stop", 2100.0},
                              {"step", 1000.0},
                              {"average", 20.0}}) {
        v.set(key, value);
    }
    w.start_run({v, {}, "sim:nmos-output", 1, {1800, 2000, 2200}, "2026-01-02T03:04:05Z"});
    for (double level : {18.0, 20.0, 22.0}) {
        w.add_curve(curve_at(level), "");
    }
    const auto& curves = w.curves();
    // Curves 1 and 2 meet their own, and the line names it; 2200 mV is only in a second file, so
    // the first file has nothing to compare that curve with.
    EXPECT_EQ(curves[0].comparison->reference_curve, 1);
    EXPECT_EQ(curves[0].comparison->comparison.max_deviation, 0.0);
    EXPECT_EQ(curves[0].comparison->reference_label, "family.json 2");
    EXPECT_EQ(work::comparison_line(*curves[0].comparison, "mV")
                  .rfind("Against reference family.json (family.json 2): ", 0),
              0u);
    EXPECT_EQ(curves[1].comparison->reference_curve, 2);
    EXPECT_EQ(curves[1].comparison->comparison.max_deviation, 0.0);
    EXPECT_EQ(curves[2].comparison->reference_curve, -1);
    EXPECT_FALSE(curves[2].comparison->comparison.max_deviation);
    EXPECT_EQ(work::comparison_line(*curves[2].comparison, "mV"),
              "No comparison with reference family.json: no reference curve at 2200 mV");

    // A file whose curves do not say what they were measured at (a CSV file) offers its first.
    Work csv(nmos);
    csv.add_references({{"", curve_at(18), "mV", "mA"}, {"", curve_at(20), "mV", "mA"}}, "family.csv");
    csv.start_run({v, {}, "sim:nmos-output", 1, {1800, 2000}, "2026-01-02T03:04:05Z"});
    csv.add_curve(curve_at(20), "");
    EXPECT_EQ(csv.curves()[0].comparison->reference_curve, 0);
}

TEST(Verdict, PassFailOrCannotCompareOnlyWithATolerance) {
    analysis::Comparison within;
    within.max_deviation = 0.1;
    within.max_percent = 1;
    analysis::Comparison none;
    none.note = "no common x range";
    // A reference that is zero throughout gives no share of its full scale to judge.
    analysis::Comparison zero_reference = within;
    zero_reference.max_percent.reset();
    zero_reference.note = "the reference is zero throughout";
    // A deviation within one converter step is one the readings cannot tell from none.
    analysis::Comparison unresolved = within;
    unresolved.max_percent = 50;
    unresolved.steps.y = 0.2;
    const struct {
        analysis::Comparison comparison;
        std::optional<double> tolerance;
        work::Verdict verdict;
    } cases[] = {
        {within, std::nullopt, work::Verdict::None}, {within, 5, work::Verdict::Pass},
        {within, 0.5, work::Verdict::Fail},          {none, 5, work::Verdict::CannotCompare},
        {none, std::nullopt, work::Verdict::None},   {zero_reference, 5, work::Verdict::CannotCompare},
        {unresolved, 5, work::Verdict::Pass},
    };
    for (const auto& c : cases) {
        record::ComparisonRecord r{"ref.csv", 0, "mA", c.comparison, c.tolerance, std::nullopt};
        // The verdict the comparison line states, as the model records it.
        r.pass = analysis::comparison_text(c.comparison, r.reference, r.unit, "mV", c.tolerance).pass;
        EXPECT_EQ(work::verdict_of(r), c.verdict) << c.comparison.note << " " << c.tolerance.value_or(-1);
    }
    for (auto [text, value] : {std::pair<const char*, std::optional<double>>{"5", 5.0},
                               {" 0.5 ", 0.5},
                               {"0", 0.0},
                               {"-1", std::nullopt},
                               {"x", std::nullopt},
                               {"inf", std::nullopt},
                               {"", std::nullopt}}) {
        EXPECT_EQ(work::parse_tolerance(text), value) << text;
    }
}

// One wording for the window's log and the command line's stderr, each number to the place of
// one converter step of the curve's own readings.
TEST(ComparisonLine, OneLineForBothFrontEnds) {
    analysis::Comparison d;
    d.max_deviation = 0.12345;
    d.rms_deviation = 0.04;
    d.max_percent = 1.2345;
    d.rms_percent = 0.4321;
    d.overlap_from = 1.61;
    d.overlap_to = 3299.19;
    d.full_scale = 10;
    record::ComparisonRecord c{"good.json", 0, "mA", d, std::nullopt, std::nullopt};
    EXPECT_EQ(
        work::comparison_line(c, "mV"),
        "Against reference good.json: max 0.123 mA (1.23 %), RMS 0.04 mA (0.432 %) over 1.61 to 3299.19 mV");
    // Through 100 ohm one code is 0.008 mA: the readings support three decimals of a mA.
    c.comparison.steps = {3300.0 / 4096, 3300.0 / 4096 / 100};
    EXPECT_TRUE(work::comparison_line(c, "mV").starts_with("Against reference good.json: max 0.123 mA"));
    c.tolerance_percent = 5;
    c.pass = true;
    EXPECT_TRUE(work::comparison_line(c, "mV").ends_with("; within 5 %"));
    c.comparison = {};
    c.comparison.note = "no common x range";
    EXPECT_EQ(work::comparison_line(c, "mV"), "No comparison with reference good.json: no common x range; "
                                              "cannot be judged against the tolerance (5 %)");
}

TEST(CurveContext, TheResistorsComeFromTheMeasurementTable) {
    const analysis::CurveContext nmos = work::curve_context(
        measure::nmos_output_measurement(), {{"drain-resistor", 220.0}, {"y-multiplier", 1000.0}});
    EXPECT_EQ(nmos.measurement, "nmos-output");
    EXPECT_EQ(nmos.sense_ohms, 220);
    EXPECT_EQ(nmos.x_multiplier, 1);
    EXPECT_EQ(nmos.y_multiplier, 1000);
    const analysis::CurveContext npn = work::curve_context(
        measure::npn_trans_measurement(), {{"collector-resistor", 100.0}, {"base-resistor", 10000.0}});
    EXPECT_EQ(npn.sense_ohms, 100);
    EXPECT_EQ(npn.x_sense_ohms, 10000);
}

} // namespace
