#pragma once

// The board's five circuits (numerics/board.h) with a card in them, as the procedures read them:
// ideal DAC outputs, and readings in the procedures' units, mV, and mA for currents.

#include "numerics/board.h"

#include <optional>
#include <string_view>
#include <utility>

namespace spice::detail {

using numerics::Circuit;

// The cards the circuits use, at the cards' nominal temperature.
using Part = numerics::Parts;

// The circuit of a measurement id ("va", "npn-transfer", ...); empty for the others.
std::optional<Circuit> circuit_of(std::string_view measurement);

struct Wiring {
    Circuit circuit = Circuit::va;
    double sense_ohms = 0; // the VA sense resistor, or the collector or drain resistor
    double base_ohms = 0;  // the NPN base resistor
    double dac1_volts = 0; // what DAC 1 holds: the N-MOS output's gate, the NPN output's base drive
};

// One circuit with one part. It keeps its last node voltages as the next starting guesses, so
// a run along a curve solves each point in a few Newton steps.
class Board {
public:
    Board(const Part& part, const Wiring& wiring);

    // y where the circuit's own x reading is `x`: the board held at the point that reads x.
    double y_at(double x);
    // The point (x, y) the procedure reads with DAC 0 at `volts`.
    std::pair<double, double> at_dac0(double volts);

private:
    numerics::Wiring wiring_;
    numerics::Source dac1_;
    numerics::Board board_;
};

} // namespace spice::detail
