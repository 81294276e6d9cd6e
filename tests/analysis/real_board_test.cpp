// A real board's analogue side against the remedies, through the whole run path on the simulated
// board's virtual clock: a settling DAC measured with a pause after each set-point, and a part that
// warms measured up and down. The truth is the ideal board's: the same part, the same noise seed.

#include "analysis/analysis.h"
#include "analysis/hysteresis.h"
#include "expect.h"
#include "measure/calibration.h"
#include "measure/formation.h"
#include "measure/run.h"
#include "measure/sweep_link.h"
#include "measure/sweeps.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using analysis_test::find;
using measure::Direction;

constexpr double SENSE_OHMS = 100.0;

struct Board {
    std::vector<std::pair<std::string, std::string>> knobs;
    measure::SweepOptions sweep{};
    int step = 10;
    int average = 20;
};

// The VA curves of sim:diode (or another socket) from 0 to 3000 mV, one per direction the sweep asks for.
std::vector<measure::Curve> measure_diode(const Board& board, const std::string& port = "sim:diode") {
    sim::Faults faults;
    for (const auto& [name, value] : board.knobs) {
        sim::set_analogue_knob(faults.analogue, name, value);
    }
    std::vector<measure::Curve> curves;
    measure::RunRequest request;
    request.open = [faults](const std::string& port) { return sim::open_simulated_link(port, faults, 7); };
    request.port = port;
    request.settings.average = board.average;
    request.settings.sweep = board.sweep;
    request.job = [&](communication::SerialLink& ser, const measure::Pause&) {
        measure::for_each_direction(ser, [&](Direction) {
            curves.push_back(measure::va_char(ser, 0, 3000, board.step, SENSE_OHMS, false));
        });
    };
    const measure::RunResult result = measure::run_measurement(request);
    EXPECT_EQ(result.outcome, measure::RunOutcome::Done) << result.detail;
    return curves;
}

analysis::Parameter vf_1mA(const measure::Curve& curve) {
    analysis::CurveContext context;
    context.measurement = "va";
    context.sense_ohms = SENSE_OHMS;
    return find(analysis::extract_parameters(curve, context), "vf_1mA");
}

// Whether `p` lies within the interval `ideal` states.
bool within(const analysis::Parameter& p, const analysis::Parameter& ideal) {
    return p.value && ideal.value && std::abs(*p.value - *ideal.value) <= ideal.uncertainty;
}

TEST(RealBoard, ASettlingDacMeasuredWithSettleMatchesTheIdealBoard) {
    const analysis::Parameter ideal = vf_1mA(measure_diode({}).front());
    ASSERT_TRUE(ideal.value) << ideal.note;
    const analysis::Parameter lagging = vf_1mA(measure_diode({.knobs = {{"settle-us", "3000"}}}).front());
    const analysis::Parameter settled =
        vf_1mA(measure_diode({.knobs = {{"settle-us", "3000"}}, .sweep = {.settle_ms = 20}}).front());
    ASSERT_TRUE(lagging.value && settled.value);
    EXPECT_FALSE(within(lagging, ideal)) << "a 3 ms DAC read at once: " << *lagging.value << " against "
                                         << *ideal.value << " ± " << ideal.uncertainty;
    EXPECT_TRUE(within(settled, ideal))
        << "settled 20 ms: " << *settled.value << " against " << *ideal.value << " ± " << ideal.uncertainty;
}

TEST(RealBoard, BothDirectionsOnAWarmingDiodeStateTheHysteresisTheHeatingGives) {
    // 300 points of 100 conversions: about 7 ms each, a 2 s sweep up and another down, against the
    // part's 1 s thermal time constant.
    const Board heating{
        .knobs = {{"self-heating", "400"}}, .sweep = {.direction = Direction::both}, .average = 100};
    const std::vector<measure::Curve> curves = measure_diode(heating);
    ASSERT_EQ(curves.size(), 2U);
    const auto warm = analysis::hysteresis(curves[0], curves[1]);
    ASSERT_TRUE(warm);

    Board cold = heating;
    cold.knobs.clear();
    const std::vector<measure::Curve> ideal = measure_diode(cold);
    ASSERT_EQ(ideal.size(), 2U);
    const auto noise = analysis::hysteresis(ideal[0], ideal[1]);
    ASSERT_TRUE(noise);

    // At the top, 3.1 V through 115 ohm with 0.75 V across the diode: 20 mA, 15 mW, 6 K at the
    // most, about 2 mV/K: at most some 13 mV between the curves, and well above the noise.
    EXPECT_GT(warm->dx, 3 * noise->dx) << "heated " << warm->dx << " mV, ideal " << noise->dx << " mV";
    EXPECT_GT(warm->dx, 2.0);
    EXPECT_LT(warm->dx, 13.0);
    const std::string text = analysis::hysteresis_text(warm, "mV", "mA");
    EXPECT_NE(text.find("in x at"), std::string::npos) << text;

    // A dwell at 0 V between points lets the part cool: the curves come back together.
    Board dwelling = heating;
    dwelling.sweep.dwell_ms = 100;
    const std::vector<measure::Curve> rested = measure_diode(dwelling);
    ASSERT_EQ(rested.size(), 2U);
    EXPECT_LT(analysis::hysteresis(rested[0], rested[1])->dx, warm->dx / 2);
}

TEST(RealBoard, ConverterErrorsMoveVfOutOfItsIntervalAndACalibrationBringsItBack) {
    const Board errors{
        .knobs = {
            {"adc-gain", "0=1.02"}, {"adc-gain", "1=0.985"}, {"adc-offset", "0=4"}, {"adc-offset", "1=-3"}}};
    const analysis::Parameter ideal = vf_1mA(measure_diode({}).front());
    ASSERT_TRUE(ideal.value) << ideal.note;
    const measure::Curve raw = measure_diode(errors).front();
    const analysis::Parameter uncalibrated = vf_1mA(raw);
    ASSERT_TRUE(uncalibrated.value);
    EXPECT_FALSE(within(uncalibrated, ideal)) << "uncalibrated " << *uncalibrated.value << " against "
                                              << *ideal.value << " ± " << ideal.uncertainty;

    // The three steps on the same board: open, shorted, 1000 ohm.
    const measure::Curve open = measure_diode(errors, "sim:open").front();
    const measure::Curve shorted = measure_diode(errors, "sim:short").front();
    const measure::Curve resistor = measure_diode(errors, "sim:resistor:1000").front();
    const measure::Calibration calibration =
        measure::calibrate(open.readings, shorted.readings, &resistor.readings, 1000.0);
    EXPECT_NEAR(calibration.adc[0].gain.value, 1.02, 0.002);
    EXPECT_NEAR(calibration.adc[1].gain.value, 0.985, 0.002);
    EXPECT_NEAR(calibration.adc[0].offset.value, 4, 1.0);
    EXPECT_NEAR(calibration.adc[1].offset.value, -3, 0.5);
    ASSERT_TRUE(calibration.sense_ohms);
    EXPECT_NEAR(calibration.sense_ohms->value, SENSE_OHMS, 3 * calibration.sense_ohms->uncertainty + 0.2);

    const measure::Curve corrected =
        measure::calibrated_curve(raw, measure::va_formation(), {0, SENSE_OHMS}, calibration);
    const analysis::Parameter calibrated = vf_1mA(corrected);
    ASSERT_TRUE(calibrated.value);
    EXPECT_TRUE(within(calibrated, ideal))
        << "calibrated " << *calibrated.value << " against " << *ideal.value << " ± " << ideal.uncertainty;
}

TEST(RealBoard, ACalibrationNeedsEachStepsPoints) {
    const measure::Curve open = measure_diode({}, "sim:open").front();
    measure::Readings few = open.readings;
    few.set_points.resize(3);
    few.codes.resize(6);
    EXPECT_THROW(measure::calibrate(few, open.readings), std::invalid_argument);
    const measure::Curve empty_socket = measure_diode({}, "sim:open").front();
    EXPECT_THROW(measure::calibrate(open.readings, open.readings, &empty_socket.readings, 1000.0),
                 std::invalid_argument)
        << "the resistor step taken with nothing in the socket";
}

TEST(Hysteresis, CurvesThatDoNotOverlapHaveNone) {
    measure::Curve up{.x = {1, 2, 3}, .y = {1, 2, 3}};
    measure::Curve down{.x = {10, 11, 12}, .y = {10, 11, 12}};
    EXPECT_FALSE(analysis::hysteresis(up, down));
    EXPECT_NE(analysis::hysteresis_text(std::nullopt, "mV", "mA").find("cannot be stated"),
              std::string::npos);
    // A curve shifted by 2 in x: 2 in x at each y, and its slope (1) times that in y.
    measure::Curve shifted{.x = {3, 4, 5, 6, 7, 8, 9}, .y = {1, 2, 3, 4, 5, 6, 7}};
    measure::Curve base{.x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, .y = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    const auto h = analysis::hysteresis(base, shifted);
    ASSERT_TRUE(h);
    EXPECT_DOUBLE_EQ(h->dx, 2.0);
    EXPECT_DOUBLE_EQ(h->dy, 2.0);
}

} // namespace
