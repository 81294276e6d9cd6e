#include "measure/custom.h"

#include "communication/errors.h"
#include "communication/operations.h"
#include "measure/channels.h"
#include "measure/conversions.h"
#include "measure/set_points.h"

#include <string>
#include <thread>

namespace measure {

using communication::read_voltage;
using communication::SerialLink;
using communication::set_voltage;

double read_source(SerialLink& ser, int index) {
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
        return code_to_mv(read_voltage(ser, index));
    case 4: {
        const int upper = read_voltage(ser, ADC_CH0);
        return codes_to_mv(upper, read_voltage(ser, ADC_CH1));
    }
    case 5: {
        const int upper = read_voltage(ser, ADC_CH2);
        return codes_to_mv(upper, read_voltage(ser, ADC_CH3));
    }
    default:
        throw communication::ValidationError("No voltage source number " + std::to_string(index));
    }
}

Curve custom_sweep(SerialLink& ser, const CustomSweep& sweep, const PointSink& on_point, const Pause& pause) {
    detail::require_positive_step(sweep.step);
    set_voltage(ser, sweep.dac2_voltage, DAC_CH1);
    set_voltage(ser, 0, DAC_CH0);
    if (pause) {
        pause(CUSTOM_SETTLE_TIME);
    } else {
        std::this_thread::sleep_for(CUSTOM_SETTLE_TIME);
    }
    Curve curve;
    detail::for_each_set_point(sweep.start, sweep.stop, sweep.step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        const double x = read_source(ser, sweep.x_source);
        const double y = read_source(ser, sweep.y_source);
        detail::add_point(curve, x, y, on_point);
    });
    return curve;
}

} // namespace measure
