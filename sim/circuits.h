#pragma once

// The component set-ups that can be wired to the simulated board's header, as the measurement
// procedures expect them: ADC0 A0, ADC1 A1, ADC2 D12, ADC3 D11, DAC0 A2, DAC1 D13. The five
// circuits of the measurements are the board's own (numerics/board.h) with the simulated parts in
// them; the resistor and the loopback are wired here.

#include "numerics/board.h"
#include "sim/devices.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {

// A DAC output seen from the circuit: an ideal source behind an output resistance.
using Source = numerics::Source;

// What the ADC pins see after the circuit has settled: A0, A1, D12, D11, and the worst
// node-current error left by the solver.
using Solution = numerics::Pins;

class Circuit {
public:
    virtual ~Circuit() = default;
    // Settles the circuit for these DAC outputs. Circuits keep their last solution as the next
    // starting guess, so sweeps that move a little per point solve in a few steps.
    virtual Solution solve(const Source& dac0, const Source& dac1) = 0;
    // The power the part under test dissipates at this solution, in watts (0 for a circuit
    // without one that heats).
    virtual double dissipation(const Solution&) const { return 0.0; }
    // The part is `kelvin` above room temperature from now on (its parameters are its own at room
    // temperature).
    virtual void heat_by(double) {}
};

// The board's supply rail, which also feeds the collector and drain resistors of the transfer set-ups.
inline constexpr double RAIL_VOLTS = numerics::RAIL_VOLTS;
// Sense resistor of the two-terminal set-ups (the user types it into the VA form).
inline constexpr double SENSE_OHMS = 100.0;
// Resistor value of the two-terminal component on sim:resistor; sim:resistor:OHMS has another,
// sim:open none (an empty socket) and sim:short a wire.
inline constexpr double COMPONENT_OHMS = 1000.0;
// Base resistor of the NPN set-ups.
inline constexpr double BASE_OHMS = 10000.0;
// Collector and drain resistors of the transistor set-ups.
inline constexpr double COLLECTOR_OHMS = 100.0;
inline constexpr double DRAIN_OHMS = 100.0;
// Each half of the loopback's divider on D12: large, so DAC 0 is barely loaded.
inline constexpr double LOOPBACK_DIVIDER_OHMS = 100000.0;

// Model names without the "sim:" prefix, in the order the port list shows them.
std::vector<std::string> circuit_names();
// A fresh circuit for one of those names, or one of the calibration's sockets ("open", "short",
// "resistor:OHMS" with a positive, finite value), with these parts in it; nullptr for an unknown
// name.
std::unique_ptr<Circuit> make_circuit(const std::string& name, const Parts& parts = {});

} // namespace sim
