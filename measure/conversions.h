#pragma once

#include "communication/commands.h"

namespace measure {

// The two scales in use: codes are converted with 4096 throughout, except where the beta and h11
// procedures use 4095 (see transistor.cpp). They stay distinct on purpose.
inline constexpr double SCALE_4096 = communication::DAC_CODES;
inline constexpr double SCALE_4095 = communication::MAX_ADC_CODE;
inline constexpr double FULL_SCALE = communication::FULL_SCALE_MV;

// Millivolts for a code, or for the difference of two codes.
constexpr double code_to_mv(int code, double scale = SCALE_4096) {
    return FULL_SCALE * code / scale;
}
constexpr double codes_to_mv(int upper, int lower, double scale = SCALE_4096) {
    return FULL_SCALE * (upper - lower) / scale;
}

// Milliamps through a resistor of `ohms` whose ends read `upper` and `lower`.
constexpr double codes_to_ma(int upper, int lower, double ohms, double scale = SCALE_4096) {
    return FULL_SCALE * (upper - lower) / (ohms * scale);
}

} // namespace measure
