#pragma once

// The curve each measurement would read off an ngspice sweep of its circuit, with no converter in
// between: the exact (x, y) of every 1 mV step of DAC 0, in mV and mA.

#include "measure/curve.h"
#include "spice_board.h"

#include <string>

namespace spice_test {

// The netlist of `measurement`'s circuit in tests/spice/spice: "npn-transfer" → npn_transfer.
std::string netlist_of(const std::string& measurement);

// x and y as the procedure forms them from the nodes: the voltage across the part or its base
// current, and the current through the sense resistor. The netlists hold 100 ohm sense resistors
// and a 10 kohm base resistor unless the sweep put others in their place.
measure::Curve exact_curve(const std::string& measurement, const Sweep& s, double sense_ohms = 100.0,
                           double base_ohms = 10000.0);

} // namespace spice_test
