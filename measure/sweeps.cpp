/*
 * Runs each measurement as a loop over DAC 0 set-points: set the voltage, read the ADC channels
 * one after another, and hand the codes to add_formed_point with a formation and the resistors.
 * The functions differ in the channels they read, the resistors they pass and what they do with
 * the DACs before and after the loop. The step check comes ahead of any command to the board.
 */
#include "measure/sweeps.h"

#include "communication/errors.h"
#include "communication/operations.h"
#include "measure/channels.h"
#include "measure/formation.h"
#include "measure/set_points.h"

#include <array>
#include <string>

namespace measure {

using communication::read_voltage;
using communication::SerialLink;
using communication::set_voltage;

using detail::add_formed_point;
using detail::for_each_set_point;

using detail::require_positive_step;

int sweep_point_count(int start, int stop, int step) {
    if (step <= 0 || stop <= start) {
        return 0;
    }
    // Rounds up, so a last partial step still counts: 0 to 10 by 3 gives (10 + 2) / 3 = 4 points,
    // at 0, 3, 6 and 9. The sum is done in long long because stop - start can exceed an int when
    // the two have opposite signs.
    return static_cast<int>((static_cast<long long>(stop) - start + step - 1) / step);
}

Curve va_char(SerialLink& ser, int start, int stop, int step, double res, bool res_first,
              const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    // This moves the whole grid, not just its first point: with a step of 100 the set-points are
    // 1, 101, 201 and so on.
    if (start == 0) {
        start = 1;
    }
    // With the resistor first, x = A1 and the current is (A0 - A1) / res; else x = A0 - A1 and the
    // current is A1 / res.
    const Formation formation = res_first ? va_resistor_first_formation() : va_formation();
    for_each_set_point(ser, start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const int u1 = read_voltage(ser, ADC_CH0);
        const int u2 = read_voltage(ser, ADC_CH1);
        add_formed_point(curve, formation, {0, res}, v, std::array{u1, u2}, on_point);
    });
    // This sweep brings DAC 0 back to 0 when it ends; vv_char, npn_trans and nmos_transf set it to
    // 0 before they start and leave it at their last set-point.
    set_voltage(ser, 0, DAC_CH0);
    return curve;
}

Curve vv_char(SerialLink& ser, int start, int stop, int step, const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    set_voltage(ser, 0, DAC_CH0);
    for_each_set_point(ser, start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const int input = read_voltage(ser, ADC_CH0);
        const int output = read_voltage(ser, ADC_CH1);
        add_formed_point(curve, vv_formation(), {}, v, std::array{input, output}, on_point);
    });
    return curve;
}

Curve npn_trans(SerialLink& ser, double base_r, int start, int stop, int step, double colector_r,
                const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    set_voltage(ser, 0, DAC_CH0);
    for_each_set_point(ser, start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const int b_upper = read_voltage(ser, ADC_CH0);
        const int b_lower = read_voltage(ser, ADC_CH1);
        const int c_upper = read_voltage(ser, ADC_CH2);
        const int c_lower = read_voltage(ser, ADC_CH3);
        // The resistors go in as base first, then collector; sweeps without a base resistor pass 0
        // in its place.
        add_formed_point(curve, npn_transfer_formation(), {base_r, colector_r}, v,
                         std::array{b_upper, b_lower, c_upper, c_lower}, on_point);
    });
    return curve;
}

Curve nmos_transf(SerialLink& ser, int start, int stop, int step, double drain_r, const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    set_voltage(ser, 0, DAC_CH0);
    for_each_set_point(ser, start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const int gate = read_voltage(ser, ADC_CH0);
        const int d_upper = read_voltage(ser, ADC_CH2);
        const int d_lower = read_voltage(ser, ADC_CH3);
        add_formed_point(curve, nmos_transfer_formation(), {0, drain_r}, v,
                         std::array{gate, d_upper, d_lower}, on_point);
    });
    return curve;
}

Curve nmos_output(SerialLink& ser, int gate_v, int start, int stop, int step, double drain_r,
                  const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    // The gate is set once and held, as the loop moves only DAC 0. Its value is kept with the
    // readings because the set-points passed on for each point are those of DAC 0.
    set_voltage(ser, gate_v, DAC_CH1);
    curve.readings.dac1 = gate_v;
    for_each_set_point(ser, start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const int drain = read_voltage(ser, ADC_CH1);
        // ADC 1 is read a second time for the current; the two readings may differ.
        const int upper = read_voltage(ser, ADC_CH0);
        const int lower = read_voltage(ser, ADC_CH1);
        add_formed_point(curve, nmos_output_formation(), {0, drain_r}, v, std::array{drain, upper, lower},
                         on_point);
    });
    return curve;
}

} // namespace measure
