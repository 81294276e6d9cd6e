#pragma once

// A board's calibration: the ADC channels' offsets and gains, DAC 0's offset and the VA socket's
// real sense resistance, each with its uncertainty, worked out from three steps measured in the VA
// socket — open, shorted, and a known resistor — and applied to a curve's readings before they
// are converted. Without a meter reading the reference is DAC 0: its offset and gain are taken as
// exact and the ADCs' are stated against it (the converters share one reference voltage); A1 is
// stated against A0 through the shorted socket, since an ADC reading ground cannot show a
// negative offset.
//
// Not yet wired to the command line or the window (calibrate, --calibration, the file per board):
// this is the correction itself.

#include "measure/curve.h"
#include "measure/formation.h"

#include <array>
#include <optional>

namespace measure {

// A value with its standard uncertainty.
struct Estimate {
    double value = 0;
    double uncertainty = 0;
};

// code = offset + gain * (the ideal converter's code).
struct ChannelCorrection {
    Estimate offset{0, 0}; // codes
    Estimate gain{1, 0};
};

struct Calibration {
    std::array<ChannelCorrection, 2> adc{}; // A0, A1
    Estimate dac0_offset{0, 0};             // DAC 0's offset, codes: the reference, 0 without a meter
    std::optional<Estimate> sense_ohms{};   // the VA socket's sense resistance, from the resistor step
};

// The readings of VA sweeps (A0, A1 at each point) of the open socket, the shorted socket and
// (optionally) a resistor of `resistor_ohms`. Only set-points from 300 to 3000 mV count, where the
// buffered DAC is linear. std::invalid_argument when a step holds too few such points.
Calibration calibrate(const Readings& open, const Readings& shorted, const Readings* resistor = nullptr,
                      double resistor_ohms = 0);

// The code an ideal converter would have given for `code` read on `channel` (0 or 1).
double corrected_code(const Calibration& calibration, int channel, double code);

// The curve its readings form with the calibration applied to A0 and A1 before conversion, and
// the sense resistance the calibration found (where it found one) for a current through `ohms.y`.
// The readings are kept as they were read.
Curve calibrated_curve(const Curve& curve, const Formation& formation, AxisOhms ohms,
                       const Calibration& calibration);

} // namespace measure
