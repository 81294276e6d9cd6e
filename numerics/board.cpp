#include "numerics/board.h"

#include "numerics/newton.h"

#include <algorithm>
#include <cmath>

namespace numerics {
namespace {

// Base voltages are searched within this window, collector and drain voltages within a volt
// beyond their supply and ground: wide enough for every solution of circuits powered from 0 to
// 3.3 V, with room for first guesses.
constexpr double BASE_LOW = -1.0, BASE_HIGH = 2.0;
constexpr double NODE_MARGIN = 1.0;

double node_low(double supply) {
    return std::min(supply, 0.0) - NODE_MARGIN;
}
double node_high(double supply) {
    return std::max(supply, 0.0) + NODE_MARGIN;
}

} // namespace

std::pair<double, double> reading(const Wiring& wiring, const Pins& pins) {
    const auto& [a0, a1, d12, d11] = pins.adc_volts;
    switch (wiring.circuit) {
    case Circuit::va:
        return {a0 - a1, a1 / wiring.sense_ohms};
    case Circuit::npn_transfer:
        return {(a0 - a1) / wiring.base_ohms, (d12 - d11) / wiring.sense_ohms};
    case Circuit::npn_output:
    case Circuit::nmos_output:
        return {a1, (a0 - a1) / wiring.sense_ohms};
    case Circuit::nmos_transfer:
        return {a0, (d12 - d11) / wiring.sense_ohms};
    }
    return {0.0, 0.0};
}

double Board::collector_for(double vb, double supply, double rc) {
    // The collector current rises with the collector voltage, so the node equation falls.
    auto node = [&](double vc) {
        const Npn::Currents c = parts_.npn.at(vb, vb - vc, parts_.conditions);
        return ValueSlope{(supply - vc) / rc - c.collector, -1.0 / rc + c.dcoll_dvbc};
    };
    collector_ = solve_bracketed(node, node_low(supply), node_high(supply), collector_);
    return collector_;
}

ValueSlope Board::base_current(double vb, double supply, double rc) {
    const double vc = collector_for(vb, supply, rc);
    const Npn::Currents c = parts_.npn.at(vb, vb - vc, parts_.conditions);
    // d vc / d vb with the collector equation held at zero.
    const double dnode_dvc = -1.0 / rc + c.dcoll_dvbc;
    const double dnode_dvb = -(c.dcoll_dvbe + c.dcoll_dvbc);
    const double dvc_dvb = dnode_dvc != 0.0 ? -dnode_dvb / dnode_dvc : 0.0;
    return {c.base, c.dbase_dvbe + c.dbase_dvbc * (1.0 - dvc_dvb)};
}

double Board::drain_for(double vgs, double supply, double rd) {
    auto node = [&](double vd) {
        const ValueSlope id = parts_.nmos.drain(vgs, vd, parts_.conditions);
        return ValueSlope{(supply - vd) / rd - id.value, -1.0 / rd - id.slope};
    };
    drain_ = solve_bracketed(node, node_low(supply), node_high(supply), drain_);
    return drain_;
}

Pins Board::settle_va(const Source& dac0) {
    // The sense resistor and the DAC's own in series with the diode's.
    Diode loop = parts_.diode;
    loop.rs += wiring_.sense_ohms + dac0.ohms;
    const double current = loop.current(dac0.volts, junction_, parts_.conditions);
    Pins p;
    p.adc_volts = {dac0.volts - current * dac0.ohms, current * wiring_.sense_ohms, 0.0, 0.0};
    p.residual_amps = std::fabs((junction_ + loop.rs * current - dac0.volts) / loop.rs);
    return p;
}

Pins Board::settle_npn(const Source& base_source, const Source& collector_source, bool output) {
    const double rb = base_source.ohms + wiring_.base_ohms;
    const double rc = collector_source.ohms + wiring_.sense_ohms;
    // The base node, with the collector node solved inside: Newton on one node equation at a
    // time, each kept within its bracket.
    auto node = [&](double vb) {
        const ValueSlope ib = base_current(vb, collector_source.volts, rc);
        return ValueSlope{(base_source.volts - vb) / rb - ib.value, -1.0 / rb - ib.slope};
    };
    base_ = solve_bracketed(node, BASE_LOW, BASE_HIGH, base_);
    const double vc = collector_for(base_, collector_source.volts, rc);
    const Npn::Currents c = parts_.npn.at(base_, base_ - vc, parts_.conditions);
    const double base_top = base_source.volts - c.base * base_source.ohms;
    const double collector_top = collector_source.volts - c.collector * collector_source.ohms;
    Pins p;
    if (output) {
        p.adc_volts = {collector_top, vc, base_top, base_};
    } else {
        p.adc_volts = {base_top, base_, collector_top, vc};
    }
    p.residual_amps = std::max(std::fabs((base_source.volts - base_) / rb - c.base),
                               std::fabs((collector_source.volts - vc) / rc - c.collector));
    return p;
}

Pins Board::settle_nmos(double gate, const Source& supply, bool output) {
    const double rd = supply.ohms + wiring_.sense_ohms;
    const double vd = drain_for(gate, supply.volts, rd);
    const double id = parts_.nmos.drain(gate, vd, parts_.conditions).value;
    const double top = supply.volts - id * supply.ohms;
    Pins p;
    if (output) {
        p.adc_volts = {top, vd, 0.0, 0.0};
    } else {
        p.adc_volts = {gate, 0.0, top, vd};
    }
    p.residual_amps = std::fabs((supply.volts - vd) / rd - id);
    return p;
}

Pins Board::settle(const Source& dac0, const Source& dac1) {
    const Source rail{RAIL_VOLTS, 0.0};
    switch (wiring_.circuit) {
    case Circuit::va:
        return settle_va(dac0);
    case Circuit::npn_transfer:
        return settle_npn(dac0, rail, false);
    case Circuit::npn_output:
        return settle_npn(dac1, dac0, true);
    case Circuit::nmos_transfer:
        // The gate draws no current: it sits at the DAC's own voltage.
        return settle_nmos(dac0.volts, rail, false);
    case Circuit::nmos_output:
        return settle_nmos(dac1.volts, dac0, true);
    }
    return {};
}

double Board::y_at(double x, const Source& dac1) {
    const Conditions& at = parts_.conditions;
    const double r = wiring_.sense_ohms;
    switch (wiring_.circuit) {
    case Circuit::va:
        return parts_.diode.current(x, junction_, at);
    case Circuit::npn_transfer: {
        // The base voltage at which the base current is x, the collector settled at each.
        auto node = [&](double vb) {
            const ValueSlope ib = base_current(vb, RAIL_VOLTS, r);
            return ValueSlope{ib.value - x, ib.slope};
        };
        base_ = solve_bracketed(node, BASE_LOW, BASE_HIGH, base_);
        return (RAIL_VOLTS - collector_for(base_, RAIL_VOLTS, r)) / r;
    }
    case Circuit::npn_output: {
        const double rb = dac1.ohms + wiring_.base_ohms;
        auto node = [&](double vb) {
            const Npn::Currents c = parts_.npn.at(vb, vb - x, at);
            return ValueSlope{(dac1.volts - vb) / rb - c.base, -1.0 / rb - c.dbase_dvbe - c.dbase_dvbc};
        };
        base_ = solve_bracketed(node, BASE_LOW, BASE_HIGH, base_);
        return parts_.npn.at(base_, base_ - x, at).collector;
    }
    case Circuit::nmos_transfer:
        return (RAIL_VOLTS - drain_for(x, RAIL_VOLTS, r)) / r;
    case Circuit::nmos_output:
        return parts_.nmos.drain(dac1.volts, x, at).value;
    }
    return 0.0;
}

} // namespace numerics
