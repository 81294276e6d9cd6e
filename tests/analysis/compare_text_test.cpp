// The comparison with a reference as both front ends state it: to the place of one converter
// step, with a verdict that says when a deviation is within the readings' resolution.

#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using analysis::CurveContext;

// The end is excluded: sampled(1, 3300, 10, f) yields 330 points from 1 to 3291, which is why the
// expected texts below give 3291 as the end of the range.
measure::Curve sampled(double from, double to, double step, const std::function<double(double)>& f) {
    measure::Curve c;
    for (double x = from; x < to; x += step) {
        c.x.push_back(x);
        c.y.push_back(f(x));
    }
    return c;
}

// Pins the size of one converter code on each axis: the step in mV, divided by that axis's
// resistor where the axis is a current, then scaled by the axis multiplier.
TEST(ConverterSteps, AreOneCodeThroughEachAxisResistorAndMultiplier) {
    // About 0.806 mV, the 3300 mV range split into 4096 codes; through 100 ohm that is 0.00806 mA.
    const double lsb = 3300.0 / 4096.0;
    CurveContext transfer{"npn-transfer", 1, 1, 100};
    // Set separately because the initializer above ends with the sense resistor of the y axis;
    // only this case reads its x axis through a resistor.
    transfer.x_sense_ohms = 10000;
    // The multiplier of -2 must still give a positive step. A step of 0 means that it is not
    // known: nmos-output without a resistor has no current step, whereas the custom sweep, also at
    // 0 ohm, reads a plain voltage and keeps its full step.
    const struct {
        const char* label;
        CurveContext context;
        double x, y;
    } cases[] = {
        {"VA through 100 ohm", {"va", 1, 1, 100}, lsb, lsb / 100},
        {"multipliers scale the steps", {"va", 1000, -2, 100}, lsb * 1000, lsb / 100 * 2},
        {"base current through the base resistor", transfer, lsb / 10000, lsb / 100},
        {"custom sweep: two voltages", {"custom", 1, 1, 0}, lsb, lsb},
        {"no resistor: the current's step is not known", {"nmos-output", 1, 1, 0}, lsb, 0},
        {"no curves", {"npn-beta", 1, 1, 100}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const analysis::ConverterSteps s = analysis::converter_steps(c.context);
        // Tolerates a few units in the last place, since the order of multiplying and dividing may
        // round differently.
        EXPECT_DOUBLE_EQ(s.x, c.x);
        EXPECT_DOUBLE_EQ(s.y, c.y);
    }
}

// Runs the comparison and its wording together and checks the whole line, the verdict and the
// warning flag. The verdict stays empty where no tolerance is given.
TEST(ComparisonText, StatesTheDeviationToOneStepAndTheVerdictWithTheResolution) {
    // A 1 kOhm part read through 100 ohm: one step of current is 0.00806 mA, of voltage 0.806 mV;
    // the reference's full scale is 3.291 mA.
    const measure::Curve reference = sampled(1, 3300, 10, [](double v) { return v / 1000; });
    const auto steps = analysis::converter_steps({"va", 1, 1, 100});
    // A constant offset makes the maximum and the RMS equal, so one number predicts both: 0.05 mA
    // of 3.291 mA is 1.5 %.
    auto offset = [&](double ma) { return sampled(1, 3300, 10, [=](double v) { return v / 1000 + ma; }); };
    // The row with 0.006 mA is the subtle one: it is 0.18 % of full scale, above the tolerance of
    // 0.1 %, yet passes because it is smaller than one step of 0.00806 mA. Without a common x
    // range a given tolerance yields a failed verdict, not an empty one.
    const struct {
        const char* label;
        measure::Curve measured;
        std::optional<double> tolerance;
        const char* text;
        std::optional<bool> pass;
        bool warning;
    } cases[] = {
        {"a clear deviation", offset(0.05), std::nullopt,
         "Against reference ref.json: max 0.050 mA (1.5 %), RMS 0.050 mA (1.5 %) over 1.0 to 3291.0 mV",
         std::nullopt, false},
        {"within one step", offset(0.004), std::nullopt,
         "Against reference ref.json: max 0.004 mA (0.1 %), RMS 0.004 mA (0.1 %) over 1.0 to 3291.0 mV; "
         "within "
         "the "
         "readings' resolution (one step: 0.00806 mA)",
         std::nullopt, false},
        {"within the tolerance", offset(0.05), 2.0,
         "Against reference ref.json: max 0.050 mA (1.5 %), RMS 0.050 mA (1.5 %) over 1.0 to 3291.0 mV; "
         "within "
         "2 %",
         true, false},
        {"out of tolerance", offset(0.05), 1.0,
         "Against reference ref.json: max 0.050 mA (1.5 %), RMS 0.050 mA (1.5 %) over 1.0 to 3291.0 mV; OUT "
         "OF "
         "TOLERANCE (1 %)",
         false, true},
        {"a tolerance finer than one step", offset(0.006), 0.1,
         "Against reference ref.json: max 0.006 mA (0.2 %), RMS 0.006 mA (0.2 %) over 1.0 to 3291.0 mV; "
         "within "
         "the "
         "readings' resolution (one step: 0.00806 mA), which is coarser than 0.1 %",
         true, false},
        {"no common range", sampled(4000, 5000, 10, [](double) { return 1.0; }), 1.0,
         "No comparison with reference ref.json: no common x range; cannot be judged against the tolerance "
         "(1 %)",
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The measured curve goes first and the reference second; the percentages and the full
        // scale refer to the second.
        const auto comparison = analysis::compare_curves(c.measured, reference, steps);
        const auto line = analysis::comparison_text(comparison, "ref.json", "mA", "mV", c.tolerance);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.pass, c.pass);
        EXPECT_EQ(line.warning, c.warning);
    }
}

// Values near the ends of what a double holds: never a pass, never "nan" or "inf" in the line, and a
// large number written with an exponent. Where no finite deviation or share of the full scale
// comes out, the curves cannot be judged against the tolerance.
TEST(ComparisonText, WhatIsNoFiniteNumberIsNeverAPass) {
    const auto steps = analysis::converter_steps({"va", 1, 1, 100});
    const auto flat = [](double y) { return sampled(1, 3300, 10, [y](double) { return y; }); };
    // Just under the largest double, about 1.8e308, so the difference between big and -big
    // overflows to infinity.
    const double big = 1.7e308;
    // Each row overflows at a different place. In the first, adding the two y values that share an
    // x gives 2e308 before any halving, yet the expected mean is 1e308. In the third, 1.1e62 less
    // 1e60 is 1.09e62, or 10900 % of 1e60, large but finite. In the fourth, 100 over 1e-307
    // exceeds a double, so the deviation is stated without a percentage.
    const struct {
        const char* label;
        measure::Curve reference, measured;
        const char* text;
        bool pass;
    } cases[] = {
        {"points sharing an x averaged near the largest double",
         {{0, 0, 3300, 3300}, {1e308, 1e308, 1e308, 1e308}},
         flat(0),
         "Against reference ref.json: max 1e+308 mA (100.000 %), RMS 1e+308 mA (100.000 %) over 1.0 to "
         "3291.0 "
         "mV; "
         "OUT OF TOLERANCE (5 %)",
         false},
        {"a deviation beyond the largest double",
         {{0, 3300}, {big, big}},
         flat(-big),
         "No comparison with reference ref.json: the deviation is not a finite number; cannot be judged "
         "against the tolerance (5 %)",
         false},
        {"a large deviation", flat(1e60), flat(1.1e62),
         "Against reference ref.json: max 1.09e+62 mA (10900.0 %), RMS 1.09e+62 mA (10900.0 %) over 1.0 to "
         "3291.0 mV; OUT OF TOLERANCE (5 %)",
         false},
        {"a share of the full scale beyond the largest double", flat(1e-307), flat(100),
         "Against reference ref.json: max 100.000 mA, RMS 100.000 mA over 1.0 to 3291.0 mV; the reference's "
         "full "
         "scale is too small to give the deviation as a share of it; cannot be judged against the tolerance "
         "(5 %)",
         false},
        {"a reference zero throughout", flat(0), flat(1),
         "Against reference ref.json: max 1.000 mA, RMS 1.000 mA over 1.0 to 3291.0 mV; the reference is "
         "zero "
         "throughout: no percentage of its full scale; cannot be judged against the tolerance (5 %)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto line = analysis::comparison_text(analysis::compare_curves(c.measured, c.reference, steps),
                                                    "ref.json", "mA", "mV", 5.0);
        EXPECT_EQ(line.text, c.text);
        // An empty verdict does not equal false, so this also requires that a verdict was given.
        EXPECT_EQ(line.pass, c.pass);
        EXPECT_TRUE(line.warning);
    }
}

// With no converter steps passed, the digits cannot follow the resolution: 0.012345 mA is cut to
// 0.0123, its share of 3.291 mA to 0.375 %, and the x range is written without decimals.
TEST(ComparisonText, WithoutTheStepsGivesThreeSignificantDigits) {
    const measure::Curve reference = sampled(1, 3300, 10, [](double v) { return v / 1000; });
    const measure::Curve measured = sampled(1, 3300, 10, [](double v) { return v / 1000 + 0.012345; });
    const auto line =
        analysis::comparison_text(analysis::compare_curves(measured, reference), "ref.csv", "mA", "mV");
    EXPECT_EQ(
        line.text,
        "Against reference ref.csv: max 0.0123 mA (0.375 %), RMS 0.0123 mA (0.375 %) over 1 to 3291 mV");
}

} // namespace
