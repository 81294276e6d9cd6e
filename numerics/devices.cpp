#include "numerics/devices.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace numerics {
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
ValueSlope ideal_junction(double volts, double is, double n, double vt) {
    const double nvt = n * vt;
    if (volts >= -3.0 * nvt) {
        return {is * (limited_exp(volts / nvt) - 1.0), is * limited_exp_slope(volts / nvt) / nvt};
    }
    double arg = 3.0 * nvt / (volts * std::numbers::e);
    arg = arg * arg * arg;
    return {-is * (1.0 + arg), is * 3.0 * arg / volts};
}

// The N-MOS overdrive and its derivative with respect to Vgs: Vgs - VTO from threshold on, or
// eased in below it (subthreshold_n above 0), which keeps Newton's slopes continuous.
ValueSlope overdrive(const Nmos& m, double vgs, double vt) {
    const double vgst = vgs - m.vto;
    if (!(m.subthreshold_n > 0.0)) {
        return vgst > 0.0 ? ValueSlope{vgst, 1.0} : ValueSlope{0.0, 0.0};
    }
    const double width = 2.0 * m.subthreshold_n * vt;
    const double x = vgst / width;
    if (x > 40.0) {
        return {width * x, 1.0};
    }
    const double e = std::exp(x);
    return {width * std::log1p(e), e / (1.0 + e)};
}

// The channel current of the level-1 equations for Vds >= 0, with its derivatives.
struct Channel {
    double current, d_vgs, d_vds;
};
Channel level1(const Nmos& m, double vgs, double vds, double vt) {
    const ValueSlope od = overdrive(m, vgs, vt);
    if (od.value <= 0.0) {
        return {0.0, 0.0, 0.0};
    }
    const double betap = m.kp * (1.0 + m.lambda * vds);
    if (od.value <= vds) {
        return {0.5 * betap * od.value * od.value, betap * od.value * od.slope,
                0.5 * m.kp * m.lambda * od.value * od.value};
    }
    const double shape = vds * (od.value - 0.5 * vds);
    return {betap * shape, betap * vds * od.slope, betap * (od.value - vds) + m.kp * m.lambda * shape};
}

constexpr double MOS_JUNCTION_IS = 1e-14; // the level-1 default IS of the drain-body junction

} // namespace

ValueSlope junction(double volts, double is, double n, const Conditions& conditions) {
    const ValueSlope j = ideal_junction(volts, is, n, thermal_voltage(conditions.kelvin));
    return {j.value + conditions.gmin * volts, j.slope + conditions.gmin};
}

double Diode::current(double volts, double& junction_guess, const Conditions& conditions) const {
    // volts = vj + rs * I(vj) rises with vj; the root lies between the applied voltage and the
    // point where the junction alone would carry everything.
    auto residual = [&](double vj) {
        const ValueSlope j = junction(vj, is, n, conditions);
        return ValueSlope{vj + rs * j.value - volts, 1.0 + rs * j.slope};
    };
    const double lo = std::min(volts, 0.0) - 1.0;
    const double hi = std::max(volts, 0.0) + 1.0;
    junction_guess = solve_bracketed(residual, lo, hi, junction_guess);
    return junction(junction_guess, is, n, conditions).value;
}

Npn::Currents Npn::at(double vbe, double vbc, const Conditions& conditions) const {
    const double vt = thermal_voltage(conditions.kelvin);
    const double gmin = conditions.gmin;
    const ValueSlope be = ideal_junction(vbe, is, 1.0, vt);
    const ValueSlope bc = ideal_junction(vbc, is, 1.0, vt);
    // The transport current over the normalised base charge qb. The Early effect alone gives
    // 1/qb = 1 - Vbc/VAF; a high-injection knee multiplies qb by (1 + sqrt(1 + 4 Ibe/IKF)) / 2.
    const double early = 1.0 - inv_vaf * vbc;
    const double transport = be.value - bc.value;
    double transported = transport * early;
    double d_vbe = be.slope * early;
    double d_vbc = -bc.slope * early - transport * inv_vaf;
    if (inv_ikf > 0.0) {
        const double root = std::sqrt(std::max(0.0, 1.0 + 4.0 * inv_ikf * be.value));
        const double knee = 2.0 / (1.0 + root); // 1 / its factor of qb
        const double dknee_dvbe = root > 0.0 ? -knee * knee * inv_ikf * be.slope / root : 0.0;
        d_vbe = d_vbe * knee + transported * dknee_dvbe;
        d_vbc *= knee;
        transported *= knee;
    }
    Currents c{};
    c.base = be.value / bf + gmin * vbe + bc.value / br + gmin * vbc;
    // GMIN across each junction and one more across collector and emitter.
    c.collector = transported - bc.value / br - gmin * vbc + gmin * (vbe - vbc);
    c.dbase_dvbe = be.slope / bf + gmin;
    c.dbase_dvbc = bc.slope / br + gmin;
    c.dcoll_dvbe = d_vbe + gmin;
    c.dcoll_dvbc = d_vbc - bc.slope / br - 2.0 * gmin;
    return c;
}

double Npn::gain_at(double base_amps, double vce, const Conditions& conditions) const {
    // The base current rises monotonically with Vbe at a fixed Vce.
    const double vbe = solve_bracketed(
        [&](double v) {
            const Currents c = at(v, v - vce, conditions);
            return ValueSlope{c.base - base_amps, c.dbase_dvbe + c.dbase_dvbc};
        },
        -1.0, 2.0, 0.6);
    const Currents c = at(vbe, vbe - vce, conditions);
    return c.collector / c.base;
}

ValueSlope Nmos::drain(double vgs, double vds, const Conditions& conditions) const {
    const double vt = thermal_voltage(conditions.kelvin);
    // Drain below the source: the two swap roles.
    double channel = 0, slope = 0;
    if (vds >= 0.0) {
        const Channel c = level1(*this, vgs, vds, vt);
        channel = c.current;
        slope = c.d_vds;
    } else {
        const Channel c = level1(*this, vgs - vds, -vds, vt);
        channel = -c.current;
        slope = c.d_vgs + c.d_vds;
    }
    // The drain-body junction (body on the source): vbd = -vds. Reversed beyond 3 Vt the
    // level-1 equations take it as -IS with GMIN.
    const double vbd = -vds;
    double cbd = 0, gbd = 0;
    if (vbd <= -3.0 * vt) {
        cbd = conditions.gmin * vbd - MOS_JUNCTION_IS;
        gbd = conditions.gmin;
    } else {
        const double e = limited_exp(vbd / vt);
        cbd = MOS_JUNCTION_IS * (e - 1.0) + conditions.gmin * vbd;
        gbd = MOS_JUNCTION_IS * limited_exp_slope(vbd / vt) / vt + conditions.gmin;
    }
    // Into the drain: the channel's current, less what the junction sends into the drain node.
    return {channel - cbd, slope + gbd};
}

} // namespace numerics
