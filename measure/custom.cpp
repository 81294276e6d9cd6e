/*
 * Runs a sweep in which each axis takes one or two ADC readings per set-point. The readings of a
 * point are gathered in one buffer, X source first, and formed into a value pair by a formation
 * chosen before the sweep starts. That formation and the reading order must agree, so a change to
 * one needs the other.
 */
#include "measure/custom.h"

#include "communication/errors.h"
#include "communication/operations.h"
#include "measure/channels.h"
#include "measure/formation.h"
#include "measure/set_points.h"

#include <string>
#include <thread>
#include <vector>

namespace measure {

using communication::read_voltage;
using communication::SerialLink;
using communication::set_voltage;

void read_source(SerialLink& ser, int index, std::vector<int>& codes) {
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
        codes.push_back(read_voltage(ser, index));
        return;
    case 4:
    case 5: {
        // U_0-U_1 and U_2-U_3: the upper end first.
        const int upper = index == 4 ? ADC_CH0 : ADC_CH2;
        // Index 4 reads channels 0 and 1, index 5 channels 2 and 3.
        codes.push_back(read_voltage(ser, upper));
        codes.push_back(read_voltage(ser, upper + 1));
        return;
    }
    default:
        throw communication::ValidationError("No voltage source number " + std::to_string(index));
    }
}

Curve custom_sweep(SerialLink& ser, const CustomSweep& sweep, const PointSink& on_point, const Pause& pause) {
    detail::require_positive_step(sweep.step);
    // Refuses a source that does not exist before anything is sent.
    const Formation formation = custom_formation(sweep.x_source, sweep.y_source);
    set_voltage(ser, sweep.dac2_voltage, DAC_CH1);
    set_voltage(ser, 0, DAC_CH0);
    // An empty std::function throws when called, hence the test.
    if (pause) {
        pause(CUSTOM_SETTLE_TIME);
    } else {
        std::this_thread::sleep_for(CUSTOM_SETTLE_TIME);
    }
    Curve curve;
    curve.readings.dac1 = sweep.dac2_voltage;
    std::vector<int> codes;
    detail::for_each_set_point(ser, sweep.start, sweep.stop, sweep.step, [&](int v) {
        set_voltage(ser, v, DAC_CH0);
        // Without clearing, the previous point's codes would stay in front. X source 4 with Y
        // source 2 leaves three codes, from channels 0, 1 and 2.
        codes.clear();
        read_source(ser, sweep.x_source, codes);
        read_source(ser, sweep.y_source, codes);
        detail::add_formed_point(curve, formation, {}, v, codes, on_point);
    });
    return curve;
}

} // namespace measure
