#pragma once

// A board's calibration: the ADC channels' offsets and gains, DAC 0's offset and the VA socket's
// real sense resistance, each with its uncertainty, worked out from three steps measured in the VA
// socket — open, shorted, and a known resistor — and applied to a curve's readings before they
// are converted. Without a meter reading the reference is DAC 0: its offset and gain are taken as
// exact and the ADCs' are stated against it (the converters share one reference voltage); A1 is
// stated against A0 through the shorted socket, since an ADC reading ground cannot show a
// negative offset.
//
// The calibration file (record/calibration.h) keeps each step's readings; the constants are always
// worked out again from them here.

#include "communication/serial_link.h"
#include "measure/curve.h"
#include "measure/formation.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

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

// The steps of a calibration, each a VA sweep of the socket: empty, shorted, a known resistor in it.
enum class CalibrationStep { open, shorted, resistor };
inline constexpr CalibrationStep CALIBRATION_STEPS[] = {CalibrationStep::open, CalibrationStep::shorted,
                                                        CalibrationStep::resistor};
// "open", "short", "resistor": the command line's names.
std::string_view step_name(CalibrationStep step);
std::optional<CalibrationStep> step_named(std::string_view name);

// The sweep every step measures: DAC 0 from 300 to 3000 mV in steps of 10 mV, A0 and A1 read at
// each set-point (the VA measurement's sweep over the linear range the steps use).
inline constexpr int CALIBRATION_START_MV = 300;
inline constexpr int CALIBRATION_STOP_MV = 3000;
inline constexpr int CALIBRATION_STEP_MV = 10;
Readings calibration_sweep(communication::SerialLink& ser, const PointSink& on_point = {});

// The readings of VA sweeps (A0, A1 at each point) of the open socket, the shorted socket and
// (optionally) a resistor of `resistor_ohms`. Only set-points from 300 to 3000 mV count, where the
// buffered DAC is linear. std::invalid_argument when a step holds too few such points.
Calibration calibrate(const Readings& open, const Readings& shorted, const Readings* resistor = nullptr,
                      double resistor_ohms = 0);

// What the open step alone tells: A0's offset and gain (A1 left as ideal, no sense resistance).
Calibration calibrate_open(const Readings& open);

// The calibration with one constant moved by its standard uncertainty, one calibration per constant
// that has one (A0's and A1's offset and gain, the sense resistance): the curve re-formed with each
// shows how far that constant's uncertainty moves a value read off it.
std::vector<Calibration> moved_by_uncertainty(const Calibration& calibration);

// Whether a calibration corrects the measurement `id`'s readings: the VA, NPN and N-MOS curves,
// whose axes are formed from the ADC channels (not the custom sweep, which shows raw voltages,
// nor the single values).
bool calibrates(std::string_view id);
// The calibration as it applies to measurement `id`: the sense resistance it found is the VA
// socket's, so only "va" takes it; the others keep the resistors typed for them.
Calibration for_measurement(Calibration calibration, std::string_view id);

// The code an ideal converter would have given for `code` read on `channel` (0 or 1).
double corrected_code(const Calibration& calibration, int channel, double code);

// The curve its readings form with the calibration applied to A0 and A1 before conversion, and
// the sense resistance the calibration found (where it found one) for a current through `ohms.y`.
// The readings are kept as they were read.
Curve calibrated_curve(const Curve& curve, const Formation& formation, AxisOhms ohms,
                       const Calibration& calibration);

} // namespace measure
