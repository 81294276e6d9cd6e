#pragma once

// Parts to try without hardware: the components of the simulated boards drawn from a lot, whose
// model parameters spread around the nominal ones as a bag of real parts' do. Part N of the lot
// is the same part every time, on every board it fits: sim:npn and sim:npn-output with the same
// N hold the same transistor.

#include "sim/devices.h"

#include <cstdint>

namespace sim {

// How far a lot's parts lie from the nominal part, as a fraction of the nominal value: each
// parameter is drawn evenly from nominal × (1 ± spread).
struct LotSpread {
    double beta = 0.25;               // the NPN's forward current gain
    double saturation_current = 0.30; // Is of the diodes and of the NPN
    double threshold = 0.05;          // the N-MOSFET's threshold voltage
};
inline constexpr LotSpread LOT_SPREAD{};

// Part `part_seed` of the lot: every parameter drawn from its own stream of the seed, by integer
// arithmetic alone, so the same seed gives the same part on any machine.
Parts part_of_lot(std::uint64_t part_seed);

} // namespace sim
