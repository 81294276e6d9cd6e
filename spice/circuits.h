#pragma once

// The board's five circuits with a card in them, as the procedures wire them, with ideal DAC
// outputs: the collector and drain resistors of the transfer set-ups hang from the 3.3 V rail.
// Readings are in the procedures' units: mV, and mA for currents.

#include "spice/devices.h"

#include <optional>
#include <string_view>
#include <utility>

namespace spice::detail {

inline constexpr double RAIL_VOLTS = 3.3;

enum class Circuit {
    va,            // DAC 0 -> part -> sense resistor -> ground; x = voltage across the part, y = its current
    npn_transfer,  // base resistor from DAC 0, collector resistor from the rail; x = Ib, y = Ic
    npn_output,    // base resistor from DAC 1, collector resistor from DAC 0; x = Vce, y = Ic
    nmos_transfer, // gate on DAC 0, drain resistor from the rail; x = Vgs, y = Id
    nmos_output,   // gate on DAC 1, drain resistor from DAC 0; x = Vds, y = Id
};

// The circuit of a measurement id ("va", "npn-transfer", ...); empty for the others.
std::optional<Circuit> circuit_of(std::string_view measurement);

struct Wiring {
    Circuit circuit = Circuit::va;
    double sense_ohms = 0; // the VA sense resistor, or the collector or drain resistor
    double base_ohms = 0;  // the NPN base resistor
    double gate_volts = 0; // N-MOS output: DAC 1
    double base_drive = 0; // NPN output: DAC 1, volts
};

// The cards the circuits use: the VA circuit the diode, the NPN circuits the NPN, the N-MOS
// circuits the N-MOS.
struct Part {
    DiodeCard diode;
    NpnCard npn;
    NmosCard nmos;
};

// One circuit with one part. It keeps its last node voltages as the next starting guesses, so
// a run along a curve solves each point in a few Newton steps.
class Board {
public:
    Board(const Part& part, const Wiring& wiring)
        : part_(part)
        , wiring_(wiring) {}

    // y where the circuit's own x reading is `x`: the board held at the point that reads x.
    double y_at(double x);
    // The point (x, y) the procedure reads with DAC 0 at `volts`.
    std::pair<double, double> at_dac0(double volts);

private:
    // The collector node for a base voltage, the collector fed from `supply` through the
    // collector resistor; and the base current with its slope along that solution.
    double collector_for(double vb, double supply);
    CurrentSlope base_current(double vb, double supply);
    double drain_for(double vgs, double supply);

    Part part_;
    Wiring wiring_;
    double junction_ = 0.6, base_ = 0.7, collector_ = 3.0, drain_ = 3.0;
};

} // namespace spice::detail
