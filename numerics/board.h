#pragma once

// The board's five circuits with parts in them, as the measurement procedures wire them to the
// header (ADC0 A0, ADC1 A1, ADC2 D12, ADC3 D11, DAC0 A2, DAC1 D13), solved node by node with the
// bracketed Newton. The simulated board settles them for its DAC outputs; the card fit holds them
// at the points the procedures read. Volts, amps, ohms.

#include "numerics/devices.h"

#include <array>
#include <utility>

namespace numerics {

// The board's supply rail, which feeds the collector and drain resistors of the transfer set-ups.
inline constexpr double RAIL_VOLTS = 3.3;

// A DAC output, or the rail, seen from the circuit: an ideal source behind an output resistance.
struct Source {
    double volts = 0;
    double ohms = 0;
};

// Each circuit with the procedure's x and y.
enum class Circuit {
    // DAC 0 -> A0 -> anode, cathode -> A1 -> sense resistor -> ground.
    // x = A0 - A1 (the voltage across the part), y = A1 / sense (its current).
    va,
    // Base resistor from DAC 0 (A0 above it, A1 the base), collector resistor from the rail
    // (D12 above it, D11 the collector), emitter grounded. x = Ib, y = Ic.
    npn_transfer,
    // Base resistor from DAC 1 (D12 above it, D11 the base), collector resistor from DAC 0 (A0
    // above it, A1 the collector). x = Vce, y = Ic.
    npn_output,
    // Gate on DAC 0 (A0), drain resistor from the rail (D12 above it, D11 the drain), source
    // grounded. x = Vgs, y = Id.
    nmos_transfer,
    // Gate on DAC 1, drain resistor from DAC 0 (A0 above it, A1 the drain). x = Vds, y = Id.
    nmos_output,
};

// The resistors a circuit is built with.
struct Wiring {
    Circuit circuit = Circuit::va;
    double sense_ohms = 0; // the VA sense resistor, or the collector or drain resistor
    double base_ohms = 0;  // the NPN base resistor
};

// The parts in the circuits (the VA circuit holds the diode, the NPN circuits the NPN, the N-MOS
// circuits the N-MOS) and where they are evaluated.
struct Parts {
    Diode diode;
    Npn npn;
    Nmos nmos;
    Conditions conditions;
};

// What the ADC pins see once the circuit has settled.
struct Pins {
    std::array<double, 4> adc_volts{}; // A0, A1, D12, D11
    double residual_amps = 0;          // worst node-current error left by the solver
};

// The procedure's (x, y) from the pins, formed as the procedure forms them: volts, and amps for
// currents.
std::pair<double, double> reading(const Wiring& wiring, const Pins& pins);

// One circuit with its parts. It keeps its last node voltages as the next starting guesses, so
// a sweep that moves a little per point solves each in a few Newton steps.
class Board {
public:
    Board(const Parts& parts, const Wiring& wiring)
        : parts_(parts)
        , wiring_(wiring) {}

    // The same circuit with other parts in it (a part heated, say); the last solution stays the
    // next starting guess.
    void set_parts(const Parts& parts) { parts_ = parts; }
    const Parts& parts() const { return parts_; }
    const Wiring& wiring() const { return wiring_; }

    // Settles the circuit for these DAC outputs.
    Pins settle(const Source& dac0, const Source& dac1);

    // The y reading where the circuit's own x reading is `x`, with DAC 1 at `dac1`: the board
    // held at the point that reads x. (DAC 0 does not enter: x fixes it.)
    double y_at(double x, const Source& dac1);

private:
    // The collector node for a base voltage, the collector fed from `supply` through `rc`; and
    // the base current with its slope along that solution.
    double collector_for(double vb, double supply, double rc);
    ValueSlope base_current(double vb, double supply, double rc);
    // The drain node for a gate voltage, the drain fed from `supply` through `rd`.
    double drain_for(double vgs, double supply, double rd);

    Pins settle_va(const Source& dac0);
    Pins settle_npn(const Source& base_source, const Source& collector_source, bool output);
    Pins settle_nmos(double gate, const Source& supply, bool output);

    Parts parts_;
    Wiring wiring_;
    double junction_ = 0.6, base_ = 0.7, collector_ = 3.0, drain_ = 3.0;
};

} // namespace numerics
