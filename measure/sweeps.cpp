#include "measure/sweeps.h"

#include "communication/errors.h"
#include "communication/operations.h"
#include "measure/channels.h"
#include "measure/conversions.h"
#include "measure/set_points.h"

#include <string>

namespace measure {

using communication::read_voltage;
using communication::SerialLink;
using communication::set_voltage;

using detail::add_point;
using detail::for_each_set_point;

using detail::require_positive_step;

int sweep_point_count(int start, int stop, int step) {
    if (step <= 0 || stop <= start) {
        return 0;
    }
    return static_cast<int>((static_cast<long long>(stop) - start + step - 1) / step);
}

Curve va_char(SerialLink& ser, int start, int stop, int step, double res, bool res_first,
              const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    if (start == 0) {
        start = 1;
    }
    for_each_set_point(start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const int u1 = read_voltage(ser, ADC_CH0);
        const int u2 = read_voltage(ser, ADC_CH1);
        if (res_first) {
            add_point(curve, code_to_mv(u2), codes_to_ma(u1, u2, res), on_point);
        } else {
            add_point(curve, codes_to_mv(u1, u2), codes_to_ma(u2, 0, res), on_point);
        }
    });
    set_voltage(ser, 0, DAC_CH0);
    return curve;
}

Curve vv_char(SerialLink& ser, int start, int stop, int step, const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    set_voltage(ser, 0, DAC_CH0);
    for_each_set_point(start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const int input = read_voltage(ser, ADC_CH0);
        const int output = read_voltage(ser, ADC_CH1);
        add_point(curve, code_to_mv(input), code_to_mv(output), on_point);
    });
    return curve;
}

Curve npn_trans(SerialLink& ser, double base_r, int start, int stop, int step, double colector_r,
                const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    set_voltage(ser, 0, DAC_CH0);
    for_each_set_point(start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const int b_upper = read_voltage(ser, ADC_CH0);
        const int b_lower = read_voltage(ser, ADC_CH1);
        const double base_current = codes_to_ma(b_upper, b_lower, base_r);
        const int c_upper = read_voltage(ser, ADC_CH2);
        const int c_lower = read_voltage(ser, ADC_CH3);
        add_point(curve, base_current, codes_to_ma(c_upper, c_lower, colector_r), on_point);
    });
    return curve;
}

Curve nmos_transf(SerialLink& ser, int start, int stop, int step, double drain_r, const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    set_voltage(ser, 0, DAC_CH0);
    for_each_set_point(start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const double gate = code_to_mv(read_voltage(ser, ADC_CH0));
        const int d_upper = read_voltage(ser, ADC_CH2);
        const int d_lower = read_voltage(ser, ADC_CH3);
        add_point(curve, gate, codes_to_ma(d_upper, d_lower, drain_r), on_point);
    });
    return curve;
}

Curve nmos_output(SerialLink& ser, int gate_v, int start, int stop, int step, double drain_r,
                  const PointSink& on_point) {
    require_positive_step(step);
    Curve curve;
    set_voltage(ser, gate_v, DAC_CH1);
    for_each_set_point(start, stop, step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const double drain = code_to_mv(read_voltage(ser, ADC_CH1));
        // ADC 1 is read a second time for the current; the two readings may differ.
        const int upper = read_voltage(ser, ADC_CH0);
        const int lower = read_voltage(ser, ADC_CH1);
        add_point(curve, drain, codes_to_ma(upper, lower, drain_r), on_point);
    });
    return curve;
}

} // namespace measure
