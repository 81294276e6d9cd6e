#include "sim/devices.h"

#include "sim/solve.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// Past this argument exp() continues as its tangent: e^80 is far beyond any current the board
// can drive, so only runaway Newton guesses ever reach it.
constexpr double EXP_LIMIT = 80.0;

double limited_exp_slope(double x) {
    return std::exp(std::min(x, EXP_LIMIT));
}

} // namespace

double limited_exp(double x) {
    if (x <= EXP_LIMIT) {
        return std::exp(x);
    }
    return std::exp(EXP_LIMIT) * (1.0 + (x - EXP_LIMIT));
}

CurrentSlope Diode::junction(double volts) const {
    const double nvt = ideality * THERMAL_VOLTAGE;
    return {saturation_current * (limited_exp(volts / nvt) - 1.0),
            saturation_current * limited_exp_slope(volts / nvt) / nvt};
}

Npn::Currents Npn::currents(double vbe, double vbc) const {
    const double vt = THERMAL_VOLTAGE;
    const double ebe = limited_exp(vbe / vt);
    const double ebc = limited_exp(vbc / vt);
    const double debe = limited_exp_slope(vbe / vt) / vt;
    const double debc = limited_exp_slope(vbc / vt) / vt;
    const double early = 1.0 - vbc / early_volts; // grows with Vce while the collector junction is reversed
    const double transport = saturation_current * (ebe - ebc);

    Currents c{};
    c.base =
        saturation_current / beta_forward * (ebe - 1.0) + saturation_current / beta_reverse * (ebc - 1.0);
    c.collector = transport * early - saturation_current / beta_reverse * (ebc - 1.0);
    c.dbase_dvbe = saturation_current / beta_forward * debe;
    c.dbase_dvbc = saturation_current / beta_reverse * debc;
    c.dcoll_dvbe = saturation_current * debe * early;
    c.dcoll_dvbc = -saturation_current * debc * early - transport / early_volts -
                   saturation_current / beta_reverse * debc;
    return c;
}

double Npn::gain_at(double base_amps, double vce) const {
    // Base current rises monotonically with Vbe at a fixed Vce.
    const double vbe = solve_bracketed(
        [&](double v) {
            const Currents c = currents(v, v - vce);
            return CurrentSlope{c.base - base_amps, c.dbase_dvbe + c.dbase_dvbc};
        },
        -1.0, 2.0, 0.6);
    const Currents c = currents(vbe, vbe - vce);
    return c.collector / c.base;
}

CurrentSlope Nmos::drain(double vgs, double vds) const {
    // The overdrive eases from 0 into Vgs - Vth over a few n*Vt, which gives the exponential
    // subthreshold tail and keeps Newton's slopes continuous.
    const double width = 2.0 * subthreshold_slope * THERMAL_VOLTAGE;
    const double x = (vgs - threshold_volts) / width;
    const double overdrive = x > 40.0 ? width * x : width * std::log1p(std::exp(x));
    const double clm = 1.0 + lambda * vds;
    if (vds < overdrive) {
        const double triode = transconductance * (overdrive * vds - 0.5 * vds * vds);
        return {triode * clm, transconductance * (overdrive - vds) * clm + triode * lambda};
    }
    const double saturated = 0.5 * transconductance * overdrive * overdrive;
    return {saturated * clm, saturated * lambda};
}

} // namespace sim
