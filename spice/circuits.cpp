#include "spice/circuits.h"

#include "spice/solve.h"

#include <algorithm>
#include <cmath>

namespace spice::detail {
namespace {

// Base and collector voltages are searched within these windows: wide enough for every
// solution of circuits powered from 0 to 3.3 V, with room for first guesses.
constexpr double BASE_LOW = -1.0, BASE_HIGH = 2.0;
constexpr double NODE_MARGIN = 1.0;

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

double Board::collector_for(double vb, double supply) {
    const double rc = wiring_.sense_ohms;
    // The collector current rises with the collector voltage, so the node equation falls.
    auto node = [&](double vc) {
        const NpnCard::Currents c = part_.npn.at(vb, vb - vc);
        return CurrentSlope{(supply - vc) / rc - c.collector, -1.0 / rc + c.dcoll_dvbc};
    };
    collector_ = solve_monotone(node, std::min(supply, 0.0) - NODE_MARGIN,
                                std::max(supply, 0.0) + NODE_MARGIN, collector_);
    return collector_;
}

CurrentSlope Board::base_current(double vb, double supply) {
    const double rc = wiring_.sense_ohms;
    const double vc = collector_for(vb, supply);
    const NpnCard::Currents c = part_.npn.at(vb, vb - vc);
    // d vc / d vb with the collector equation held at zero.
    const double dnode_dvc = -1.0 / rc + c.dcoll_dvbc;
    const double dnode_dvb = -(c.dcoll_dvbe + c.dcoll_dvbc);
    const double dvc_dvb = dnode_dvc != 0.0 ? -dnode_dvb / dnode_dvc : 0.0;
    return {c.base, c.dbase_dvbe + c.dbase_dvbc * (1.0 - dvc_dvb)};
}

double Board::drain_for(double vgs, double supply) {
    const double rd = wiring_.sense_ohms;
    auto node = [&](double vd) {
        const CurrentSlope id = part_.nmos.drain(vgs, vd);
        return CurrentSlope{(supply - vd) / rd - id.current, -1.0 / rd - id.slope};
    };
    drain_ = solve_monotone(node, std::min(supply, 0.0) - NODE_MARGIN, std::max(supply, 0.0) + NODE_MARGIN,
                            drain_);
    return drain_;
}

double Board::y_at(double x) {
    switch (wiring_.circuit) {
    case Circuit::va:
        return part_.diode.current(x / MILLI, junction_) * MILLI;
    case Circuit::npn_transfer: {
        // The base voltage at which the base current is x, the collector settled at each.
        const double target = x / MILLI;
        auto node = [&](double vb) {
            const CurrentSlope ib = base_current(vb, RAIL_VOLTS);
            return CurrentSlope{ib.current - target, ib.slope};
        };
        base_ = solve_monotone(node, BASE_LOW, BASE_HIGH, base_);
        const double vc = collector_for(base_, RAIL_VOLTS);
        return (RAIL_VOLTS - vc) / wiring_.sense_ohms * MILLI;
    }
    case Circuit::npn_output: {
        const double vce = x / MILLI;
        const double rb = wiring_.base_ohms;
        auto node = [&](double vb) {
            const NpnCard::Currents c = part_.npn.at(vb, vb - vce);
            return CurrentSlope{(wiring_.base_drive - vb) / rb - c.base,
                                -1.0 / rb - c.dbase_dvbe - c.dbase_dvbc};
        };
        base_ = solve_monotone(node, BASE_LOW, BASE_HIGH, base_);
        return part_.npn.at(base_, base_ - vce).collector * MILLI;
    }
    case Circuit::nmos_transfer: {
        const double vd = drain_for(x / MILLI, RAIL_VOLTS);
        return (RAIL_VOLTS - vd) / wiring_.sense_ohms * MILLI;
    }
    case Circuit::nmos_output:
        return part_.nmos.drain(wiring_.gate_volts, x / MILLI).current * MILLI;
    }
    return 0.0;
}

std::pair<double, double> Board::at_dac0(double volts) {
    switch (wiring_.circuit) {
    case Circuit::va: {
        // The sense resistor in series with the diode's own.
        DiodeCard loop = part_.diode;
        loop.rs += wiring_.sense_ohms;
        const double current = loop.current(volts, junction_);
        return {(volts - current * wiring_.sense_ohms) * MILLI, current * MILLI};
    }
    case Circuit::npn_transfer: {
        const double rb = wiring_.base_ohms;
        auto node = [&](double vb) {
            const CurrentSlope ib = base_current(vb, RAIL_VOLTS);
            return CurrentSlope{(volts - vb) / rb - ib.current, -1.0 / rb - ib.slope};
        };
        base_ = solve_monotone(node, BASE_LOW, BASE_HIGH, base_);
        const double vc = collector_for(base_, RAIL_VOLTS);
        return {(volts - base_) / rb * MILLI, (RAIL_VOLTS - vc) / wiring_.sense_ohms * MILLI};
    }
    case Circuit::npn_output: {
        const double rb = wiring_.base_ohms;
        auto node = [&](double vb) {
            const CurrentSlope ib = base_current(vb, volts);
            return CurrentSlope{(wiring_.base_drive - vb) / rb - ib.current, -1.0 / rb - ib.slope};
        };
        base_ = solve_monotone(node, BASE_LOW, BASE_HIGH, base_);
        const double vc = collector_for(base_, volts);
        return {vc * MILLI, (volts - vc) / wiring_.sense_ohms * MILLI};
    }
    case Circuit::nmos_transfer: {
        const double vd = drain_for(volts, RAIL_VOLTS);
        return {volts * MILLI, (RAIL_VOLTS - vd) / wiring_.sense_ohms * MILLI};
    }
    case Circuit::nmos_output: {
        const double vd = drain_for(wiring_.gate_volts, volts);
        return {vd * MILLI, (volts - vd) / wiring_.sense_ohms * MILLI};
    }
    }
    return {0.0, 0.0};
}

} // namespace spice::detail
