#include "spice/devices.h"

#include "spice/solve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spice {
namespace {

// Beyond this argument exp() continues along its tangent: the currents there (above 1e80 A)
// are never a solution, and a wild Newton guess must not overflow.
constexpr double EXP_LIMIT = 200.0;

double limited_exp(double x) {
    return x <= EXP_LIMIT ? std::exp(x) : std::exp(EXP_LIMIT) * (1.0 + (x - EXP_LIMIT));
}
double limited_exp_slope(double x) {
    return std::exp(std::min(x, EXP_LIMIT));
}

// The ideal junction without GMIN: forward the exponential, reversed beyond 3 n·Vt the cubic
// approach to -is.
CurrentSlope ideal_junction(double volts, double is, double n) {
    const double nvt = n * THERMAL_VOLTAGE;
    if (volts >= -3.0 * nvt) {
        return {is * (limited_exp(volts / nvt) - 1.0), is * limited_exp_slope(volts / nvt) / nvt};
    }
    double arg = 3.0 * nvt / (volts * std::numbers::e);
    arg = arg * arg * arg;
    return {-is * (1.0 + arg), is * 3.0 * arg / volts};
}

// The channel current of the level-1 equations for Vds >= 0, with its derivatives.
struct Channel {
    double current, d_vgs, d_vds;
};
Channel level1(const NmosCard& m, double vgs, double vds) {
    const double vgst = vgs - m.vto;
    if (vgst <= 0.0) {
        return {0.0, 0.0, 0.0};
    }
    const double betap = m.kp * (1.0 + m.lambda * vds);
    if (vgst <= vds) {
        return {0.5 * betap * vgst * vgst, betap * vgst, 0.5 * m.kp * m.lambda * vgst * vgst};
    }
    const double shape = vds * (vgst - 0.5 * vds);
    return {betap * shape, betap * vds, betap * (vgst - vds) + m.kp * m.lambda * shape};
}

constexpr double MOS_JUNCTION_IS = 1e-14; // the level-1 default IS of the drain-body junction

} // namespace

CurrentSlope junction(double volts, double is, double n) {
    const CurrentSlope j = ideal_junction(volts, is, n);
    return {j.current + GMIN * volts, j.slope + GMIN};
}

double DiodeCard::current(double volts, double& junction_guess) const {
    // volts = vj + rs * I(vj) rises with vj; the root lies between the applied voltage and the
    // point where the junction alone would carry everything.
    auto residual = [&](double vj) {
        const CurrentSlope j = junction(vj, is, n);
        return CurrentSlope{vj + rs * j.current - volts, 1.0 + rs * j.slope};
    };
    const double lo = std::min(volts, 0.0) - 1.0;
    const double hi = std::max(volts, 0.0) + 1.0;
    junction_guess = detail::solve_monotone(residual, lo, hi, junction_guess);
    return junction(junction_guess, is, n).current;
}

NpnCard::Currents NpnCard::at(double vbe, double vbc) const {
    const CurrentSlope be = ideal_junction(vbe, is, 1.0);
    const CurrentSlope bc = ideal_junction(vbc, is, 1.0);
    constexpr double BR = 1.0;
    // The base charge of the Early effect alone: 1/qb = 1 - Vbc/VAF.
    const double early = 1.0 - inv_vaf * vbc;
    const double transport = be.current - bc.current;
    Currents c{};
    c.base = be.current / bf + GMIN * vbe + bc.current / BR + GMIN * vbc;
    // GMIN across each junction and one more across collector and emitter.
    c.collector = transport * early - bc.current / BR - GMIN * vbc + GMIN * (vbe - vbc);
    c.dbase_dvbe = be.slope / bf + GMIN;
    c.dbase_dvbc = bc.slope / BR + GMIN;
    c.dcoll_dvbe = be.slope * early + GMIN;
    c.dcoll_dvbc = -bc.slope * early - transport * inv_vaf - bc.slope / BR - 2.0 * GMIN;
    return c;
}

CurrentSlope NmosCard::drain(double vgs, double vds) const {
    // Drain below the source: the two swap roles.
    double channel = 0, slope = 0;
    if (vds >= 0.0) {
        const Channel c = level1(*this, vgs, vds);
        channel = c.current;
        slope = c.d_vds;
    } else {
        const Channel c = level1(*this, vgs - vds, -vds);
        channel = -c.current;
        slope = c.d_vgs + c.d_vds;
    }
    // The drain-body junction (body on the source): vbd = -vds. Reversed beyond 3 Vt the
    // level-1 equations take it as -IS with GMIN.
    const double vbd = -vds;
    double cbd = 0, gbd = 0;
    if (vbd <= -3.0 * THERMAL_VOLTAGE) {
        cbd = GMIN * vbd - MOS_JUNCTION_IS;
        gbd = GMIN;
    } else {
        const double e = limited_exp(vbd / THERMAL_VOLTAGE);
        cbd = MOS_JUNCTION_IS * (e - 1.0) + GMIN * vbd;
        gbd = MOS_JUNCTION_IS * limited_exp_slope(vbd / THERMAL_VOLTAGE) / THERMAL_VOLTAGE + GMIN;
    }
    // Into the drain: the channel's current, less what the junction sends into the drain node.
    return {channel - cbd, slope + gbd};
}

} // namespace spice
