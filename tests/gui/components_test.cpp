// One real run per screen on the simulated component it is made for: the numbers must be what
// that component does.

#include "support/gui_test.h"

#include <gmock/gmock.h>

#include <QRegularExpression>

namespace gui_testing {
namespace {

using namespace gui;

// Measures simulated components through the real screens and holds the results to loose physical
// bounds. Each test gives run() a port name and the form's texts; run() shows the screen, fills it
// in, waits for the measurement and returns the screen. The test then looks up a point on the
// stored curve, or reads a figure out of the log. Curve lookups use curve 0 only, in the order its
// points were stored.
class ComponentsTest : public GuiTest {
protected:
    template <class Screen> Screen& run(const QString& port, Values values) {
        auto& s = window->frame<Screen>();
        window->show_frame<Screen>();
        fill(s, port, values);
        measure_and_wait(s);
        // Done. must be the last line: a note logged after it, such as the one about points that
        // are not finite, fails the run too.
        EXPECT_TRUE(log(s).endsWith("Done.\n")) << log(s).toStdString();
        return s;
    }

    // y at the first point whose x reaches `x`.
    static double y_at(const CurveScreen& s, double x) {
        for (std::size_t k = 0; k < s.X[0].size(); ++k) {
            // No interpolation, so the answer is as coarse as the sweep step.
            if (s.X[0][k] >= x) {
                return s.Y[0][k];
            }
        }
        // NaN fails every comparison, so a curve that never gets this far fails the caller's
        // check.
        return std::nan("");
    }
    // x at the first point whose y reaches `y`.
    static double x_where(const CurveScreen& s, double y) {
        for (std::size_t k = 0; k < s.Y[0].size(); ++k) {
            if (s.Y[0][k] >= y) {
                return s.X[0][k];
            }
        }
        return std::nan("");
    }
    static double number_after(const QString& text, const QString& key) {
        // The key is read as part of the regular expression, the first match wins, and an exponent
        // is not captured: 1.5e3 would give 1.5.
        const auto match = QRegularExpression(key + " = ([-0-9.]+)").match(text);
        return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
    }
};

TEST_F(ComponentsTest, DiodeConductsAFewHundredMillivoltsUp) {
    auto& s =
        run<VAChar>("sim:diode", {{"resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}});
    EXPECT_NEAR(x_where(s, 1.0), 620, 120); // about 0.6 V at 1 mA
    EXPECT_LT(std::abs(y_at(s, 300)), 0.05);
}

TEST_F(ComponentsTest, ResistorIsAStraightLineOfOneKilohm) {
    auto& s =
        run<VAChar>("sim:resistor", {{"resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "100"}});
    // The first five points are left out, since near zero a small reading error distorts the ratio
    // most.
    for (std::size_t k = 5; k < s.X[0].size(); ++k) {
        EXPECT_NEAR(s.X[0][k] / s.Y[0][k], 1000, 60) << "at " << s.X[0][k] << " mV"; // mV / mA = ohm
    }
}

TEST_F(ComponentsTest, LedNeedsMoreVoltageThanASiliconDiode) {
    auto& s = run<VAChar>("sim:led", {{"resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}});
    // Accepts 1400 to 1900 mV, clear of the 500 to 740 mV the diode test accepts.
    EXPECT_NEAR(x_where(s, 1.0), 1650, 250);
}

TEST_F(ComponentsTest, BetaOfTheSmallSignalNpnIsInItsRange) {
    auto& s = run<NPNBeta>("sim:npn",
                           {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.02"}});
    EXPECT_THAT(number_after(log(s), "Beta"), testing::AllOf(testing::Ge(150), testing::Le(450)));
}

TEST_F(ComponentsTest, H11OfTheSmallSignalNpnIsAFewKilohms) {
    auto& s = run<NPNH11>(
        "sim:npn",
        {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.01"}, {"stop", "0.02"}});
    EXPECT_THAT(number_after(log(s), "h11"), testing::AllOf(testing::Ge(500), testing::Le(20000)));
}

TEST_F(ComponentsTest, NpnOutputFlattensAtBetaTimesTheBaseCurrent) {
    auto& s = run<NPNOut>("sim:npn-output", {{"b_resistor", "10000"},
                                             {"b_current", "0.02"},
                                             {"c_resistor", "100"},
                                             {"start", "0"},
                                             {"stop", "3300"},
                                             {"step", "10"}});
    const double saturated = y_at(s, 1500);
    // At 0.02 mA these bounds mean a gain of 150 to 450, as in the beta test.
    EXPECT_THAT(saturated, testing::AllOf(testing::Ge(3.0), testing::Le(9.0))); // about 300 x 0.02 mA
    // Flat means that 1000 mV more moves the current by under 30 %: for 6 mA, under 1.8 mA.
    EXPECT_LT(std::abs(y_at(s, 2500) - saturated), 0.3 * saturated);
}

TEST_F(ComponentsTest, NpnTransferRisesWithTheBaseCurrentByBeta) {
    auto& s = run<NPNTrans>(
        "sim:npn",
        {{"b_resistor", "10000"}, {"c_resistor", "100"}, {"start", "0"}, {"stop", "1000"}, {"step", "10"}});
    // X holds the base current here, not a voltage.
    const double ib = s.X[0].back();
    // Keeps the ratio below from passing on a base current close to zero.
    EXPECT_GT(ib, 0.01);
    EXPECT_THAT(s.Y[0].back() / ib, testing::AllOf(testing::Ge(150), testing::Le(450)));
}

TEST_F(ComponentsTest, NmosTurnsOnNearItsThreshold) {
    auto& s =
        run<NMOSTrans>("sim:nmos", {{"d_resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}});
    EXPECT_LT(y_at(s, 1000), 0.1);
    EXPECT_NEAR(x_where(s, 1.0), 1650, 300);
}

TEST_F(ComponentsTest, NmosOutputCarriesDrainCurrentAboveThreshold) {
    auto& s = run<NMOSOut>(
        "sim:nmos-output",
        {{"g_voltage", "1700"}, {"d_resistor", "100"}, {"start", "0"}, {"stop", "3300"}, {"step", "10"}});
    // The gate is only 50 mV above the middle of the transfer test's 1 mA window, hence the low
    // bound.
    EXPECT_GT(s.Y[0].back(), 0.5);
    EXPECT_LT(std::abs(y_at(s, 0)), 0.05 + std::abs(s.Y[0].back()));
}

TEST_F(ComponentsTest, CustomOnTheLoopbackSeesTheDividerHalveDac1) {
    auto& s = run<Custom>("sim:loopback", {{"dac2_voltage", "1000"},
                                           {"start", "0"},
                                           {"stop", "3300"},
                                           {"step", "100"},
                                           {"X", "U_0"},
                                           {"Y", "U_2"}});
    // The point found can lie almost a step past 2000: at 2090 mV, half is 1045 and the ratio
    // 0.52, still within tolerance.
    EXPECT_NEAR(y_at(s, 2000) / 2000, 0.5, 0.03);
}

} // namespace
} // namespace gui_testing
