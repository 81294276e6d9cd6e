// The deviation of a measured curve from a reference over the x range both cover.

#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using measure::Curve;

TEST(CompareCurves, ACurveComparedWithItselfDeviatesByNothing) {
    // The second curve reads one x twice, as a measured voltage that did not move between two
    // set-points does.
    for (const Curve& curve : {Curve{{1, 2, 3, 4}, {0.5, -1, 8, 2}}, Curve{{1, 2, 2, 4}, {0.5, -1, 8, 2}}}) {
        // The same curve goes in as measurement and reference, so the deviation must be exactly
        // zero even where x = 2 occurs twice, with -1 and 8. Averaging only the reference there,
        // to 3.5, would leave a deviation of 4.5.
        const analysis::Comparison c = analysis::compare_curves(curve, curve);
        // An empty optional is unequal to 0.0, so this also shows that a comparison was made.
        EXPECT_EQ(c.max_deviation, 0.0);
        EXPECT_EQ(c.rms_deviation, 0.0);
        EXPECT_EQ(c.max_percent, 0.0);
        EXPECT_EQ(c.overlap_from, 1);
        EXPECT_EQ(c.overlap_to, 4);
    }
}

TEST(CompareCurves, TheReferenceIsInterpolatedAtTheMeasuredXInsideTheCommonRange) {
    // Reference y = x on 0..10 (full scale 10), stored downward; measured y = x + 1 on 5..15.
    const Curve reference{{10, 5, 0}, {10, 5, 0}};
    // The two points of 100 lie beyond the reference's end at x = 10; counting either would push
    // the maximum far above 1.
    const Curve measured{{5, 7.5, 10, 12.5, 15}, {6, 8.5, 11, 100, 100}};
    const analysis::Comparison c = analysis::compare_curves(measured, reference);
    EXPECT_EQ(c.overlap_from, 5);
    EXPECT_EQ(c.overlap_to, 10);
    EXPECT_DOUBLE_EQ(*c.max_deviation, 1);
    // The points at 5, 7.5 and 10 each deviate by 1, so the RMS equals the maximum, and 1 of a
    // full scale of 10 is 10 %.
    EXPECT_DOUBLE_EQ(*c.rms_deviation, 1);
    EXPECT_DOUBLE_EQ(*c.max_percent, 10);
    EXPECT_DOUBLE_EQ(*c.rms_percent, 10);
}

TEST(CompareCurves, ReferencePointsSharingAnXAreAveragedAndNonFiniteOnesLeftOut) {
    const Curve reference{{0, 1, 1, 2, NAN}, {0, 1, 3, 2, 50}};
    const Curve measured{{1, 2}, {2, 2}};
    const analysis::Comparison c = analysis::compare_curves(measured, reference);
    // The reference values 1 and 3 at x = 1 average to 2, which is what was measured there.
    EXPECT_EQ(c.max_deviation, 0.0);
    EXPECT_EQ(c.overlap_to, 2);
}

TEST(CompareCurves, WithoutOverlapThereIsNoComparisonButANote) {
    const struct {
        const char* name;
        Curve measured, reference;
        const char* note;
    } cases[] = {
        {"disjoint", {{0, 1}, {0, 1}}, {{2, 3}, {0, 1}}, "no common x range"},
        {"empty reference", {{0, 1}, {0, 1}}, {}, "the reference has no points"},
        {"empty measurement", {}, {{0, 1}, {0, 1}}, "no common x range"},
        {"straddled", {{0, 10}, {0, 1}}, {{3, 7}, {0, 1}}, "no measured point inside the common x range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the straddled case the ranges share 3..7, but the measured points sit at 0 and 10, so
        // nothing can be compared.
        const analysis::Comparison result = analysis::compare_curves(c.measured, c.reference);
        EXPECT_FALSE(result.max_deviation.has_value());
        EXPECT_FALSE(result.max_percent.has_value());
        EXPECT_EQ(result.note, c.note);
    }
}

TEST(CompareCurves, AReferenceAtZeroGivesDeviationsButNoPercentage) {
    const analysis::Comparison c = analysis::compare_curves({{0, 1}, {1, 1}}, {{0, 1}, {0, 0}});
    EXPECT_EQ(c.max_deviation, 1.0);
    EXPECT_FALSE(c.max_percent.has_value());
    // A note can accompany valid deviations: here it comes with a percentage that cannot be formed
    // from a full scale of 0.
    EXPECT_FALSE(c.note.empty());
}

} // namespace
