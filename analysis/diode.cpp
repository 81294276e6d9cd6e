// VA curves of two-terminal parts. A diode follows V = n Vt ln(I / Is) + I Rs above a few
// microamps; written as V = a ln(I) + b + Rs I it is linear in (a, b, Rs), so one weighted least
// squares over the forward region gives the ideality, the saturation current and the series
// resistance together, with their covariance.

#include "analysis/parts.h"

#include <algorithm>
#include <cmath>

namespace analysis::detail {
namespace {

// A linear part passes the line I = G V + I0 with residuals no larger than this many times what
// the readings explain.
constexpr double LINEAR_BIRGE = 3.0;
// Points whose current is this many standard uncertainties above zero enter the diode fit; below
// it ln(I) is dominated by the last code.
constexpr double CURRENT_FLOOR_SIGMAS = 10.0;

Fit conductance_fit(const measure::Curve& c, const Resolution& r) {
    std::vector<double> sigma(c.x.size(), r.sigma_y);
    Fit fit;
    for (int pass = 0; pass < 2; ++pass) {
        fit = fit_line(c.x, c.y, sigma, 0, c.x.size());
        if (!fit.ok) {
            return fit;
        }
        // The voltage's resolution counts too, in proportion to the slope.
        const double g = fit.coef[1];
        std::fill(sigma.begin(), sigma.end(), std::hypot(r.sigma_y, g * r.sigma_x));
    }
    return fit;
}

struct DiodeFit {
    Fit fit; // coef: a (mV), b (mV), Rs (ohm)
    double i_min = 0, i_max = 0;
};

DiodeFit diode_fit(const measure::Curve& c, const Resolution& r) {
    DiodeFit d;
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (c.y[i] >= CURRENT_FLOOR_SIGMAS * r.sigma_y && c.x[i] > 0) {
            used.push_back(i);
        }
    }
    if (used.size() < 5) {
        return d;
    }
    double a = 2.0 * THERMAL_MV, rs = 0.0;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<std::vector<double>> basis;
        std::vector<double> v, sigma;
        for (std::size_t i : used) {
            basis.push_back({std::log(c.y[i]), 1.0, c.y[i]});
            v.push_back(c.x[i]);
            // The current's resolution seen on the voltage axis, through the local dV/dI.
            sigma.push_back(std::hypot(r.sigma_x, (a / c.y[i] + std::max(rs, 0.0)) * r.sigma_y));
        }
        d.fit = least_squares(basis, v, sigma);
        if (!d.fit.ok || !(d.fit.coef[0] > 0)) {
            d.fit.ok = false;
            return d;
        }
        a = d.fit.coef[0];
        rs = d.fit.coef[2];
    }
    d.i_min = c.y[used.front()];
    d.i_max = c.y[used.front()];
    for (std::size_t i : used) {
        d.i_min = std::min(d.i_min, c.y[i]);
        d.i_max = std::max(d.i_max, c.y[i]);
    }
    return d;
}

std::vector<Parameter> linear_parameters(const Fit& line) {
    const double g = line.coef[1]; // mA per mV
    const double u = COVERAGE * std::sqrt(line.cov[1][1]);
    if (!(g > u)) {
        std::string note = "no conductance above the noise";
        if (g + u > 0) {
            note += ": the resistance is above " + number(1.0 / (g + u)) + " ohm";
        }
        return {missing("resistance", "ohm", "linear", note)};
    }
    return {
        measured("resistance", "ohm", "linear", 1.0 / g, u / (g * g), "least squares through every point")};
}

Parameter forward_voltage(const char* name, double level, const measure::Curve& c, const Resolution& r,
                          const Fit& fit) {
    const auto at = crossing(c, r, level, true);
    if (!at) {
        return missing(name, "mV", "diode", "the curve does not reach " + number(level) + " mA");
    }
    // The current's bound moves the crossing by dV/dI of the fitted diode there.
    const double rd = fit.coef[0] / level + std::max(fit.coef[2], 0.0);
    return measured(name, "mV", "diode", at->x, r.bound_x + rd * r.bound_y,
                    "interpolated at " + number(level) + " mA");
}

std::vector<Parameter> diode_parameters(const measure::Curve& c, const Resolution& r, const DiodeFit& d) {
    const Fit& f = d.fit;
    const double a = f.coef[0], b = f.coef[1];
    const std::string range = "fitted from " + number(d.i_min) + " to " + number(d.i_max) + " mA at 300 K";
    std::vector<Parameter> out;
    out.push_back(forward_voltage("vf_1mA", 1.0, c, r, f));
    out.push_back(forward_voltage("vf_10mA", 10.0, c, r, f));
    out.push_back(measured("ideality", "", "diode", a / THERMAL_MV,
                           COVERAGE * std::sqrt(f.cov[0][0]) / THERMAL_MV, range));
    // ln(Is / 1 mA) = -b / a; its uncertainty becomes a relative one on Is.
    const double ln_is = -b / a;
    const double u_ln = COVERAGE * propagated(f, {b / (a * a), -1.0 / a, 0.0});
    const double is_amps = std::exp(ln_is) * 1e-3;
    out.push_back(measured("saturation_current", "A", "diode", is_amps, is_amps * u_ln, range));
    out.push_back(measured("series_resistance", "ohm", "diode", f.coef[2], COVERAGE * std::sqrt(f.cov[2][2]),
                           "the I*Rs term of the fit, set by the high-current points (up to " +
                               number(d.i_max) + " mA)"));
    if (d.i_min <= 1.0 && d.i_max >= 1.0) {
        out.push_back(measured("dynamic_resistance_1mA", "ohm", "diode", a + f.coef[2],
                               COVERAGE * propagated(f, {1.0, 0.0, 1.0}),
                               "dV/dI of the fitted diode at 1 mA"));
    } else {
        out.push_back(
            missing("dynamic_resistance_1mA", "ohm", "diode", "the fitted region does not include 1 mA"));
    }
    return out;
}

} // namespace

std::vector<Parameter> va_parameters(const measure::Curve& c, const Resolution& r) {
    const Fit line = conductance_fit(c, r);
    if (line.ok && line.birge <= LINEAR_BIRGE) {
        return linear_parameters(line);
    }
    const DiodeFit d = diode_fit(c, r);
    // A diode only when the logarithmic term stands out of the noise and explains the curve
    // better than the line; otherwise the line stands, with its larger uncertainty.
    const bool diode = d.fit.ok && d.fit.coef[0] > COVERAGE * std::sqrt(d.fit.cov[0][0]) &&
                       (!line.ok || d.fit.birge < line.birge);
    if (diode) {
        return diode_parameters(c, r, d);
    }
    if (line.ok) {
        return linear_parameters(line);
    }
    return {missing("resistance", "ohm", "none", "neither a line nor a diode fits the curve")};
}

} // namespace analysis::detail
