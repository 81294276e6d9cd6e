/*
 * Maps measurement ids to circuits and simulates one of them, converting between the procedures'
 * mV and mA and the board's volts and amps.
 */
#include "spice/circuits.h"

namespace spice::detail {
namespace {

// One factor serves voltages and currents: 0.65 V is 650 mV.
constexpr double MILLI = 1e3;

} // namespace

std::optional<Circuit> circuit_of(std::string_view measurement) {
    if (measurement == "va") {
        return Circuit::va;
    }
    if (measurement == "npn-transfer") {
        return Circuit::npn_transfer;
    }
    if (measurement == "npn-output") {
        return Circuit::npn_output;
    }
    if (measurement == "nmos-transfer") {
        return Circuit::nmos_transfer;
    }
    if (measurement == "nmos-output") {
        return Circuit::nmos_output;
    }
    return std::nullopt;
}

// board_ is built from wiring_, so wiring_ must stay declared before it in the class.
Board::Board(const Part& part, const Wiring& wiring)
    : wiring_{wiring.circuit, wiring.sense_ohms, wiring.base_ohms}
    , dac1_{wiring.dac1_volts, 0.0}
    , board_(part, wiring_) {}

double Board::y_at(double x) {
    return board_.y_at(x / MILLI, dac1_) * MILLI;
}

std::pair<double, double> Board::at_dac0(double volts) {
    // The node voltages are settled first, with DAC 1 held; both axis readings derive from them.
    const auto [x, y] = numerics::reading(wiring_, board_.settle({volts, 0.0}, dac1_));
    return {x * MILLI, y * MILLI};
}

} // namespace spice::detail
