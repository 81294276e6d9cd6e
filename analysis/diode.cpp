// VA curves of two-terminal parts. A diode follows V = n Vt ln(I / Is + 1) + I Rs. Written as
// V = a ln(I + Is) + b + Rs I with b = -a ln(Is), one fit over the forward region (errors in both
// coordinates) gives the ideality, the saturation current and the series resistance together,
// with their covariance. The "+ Is" matters for parts with a large Is (Schottky diodes), whose
// low-current points would otherwise bend the fit; without it the model is linear in (a, b, Rs),
// which gives the fit its start.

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
constexpr double SHORT_SIGMAS = 3.0;

// The line through every point, with errors in both coordinates. It is fitted as V against I
// when the current spans more of its resolution than the voltage does (a resistor of up to a
// few hundred ohms, or a short, whose voltage is all noise), else as I against V (a high
// resistance, or no part at all).
struct Line {
    Fit fit;                         // y = coef[0] + coef[1] * x
    bool voltage_on_current = false; // the slope is a resistance (ohm), else a conductance (1/ohm)
};

double spread(const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return v.empty() ? 0.0 : *hi - *lo;
}

Line line_fit(const measure::Curve& c, const Resolution& r) {
    Line line;
    line.voltage_on_current = spread(c.y) / r.sigma_y >= spread(c.x) / r.sigma_x;
    Points pts;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (line.voltage_on_current) {
            pts.add(c.y[i], c.x[i], r.sigma_y, r.sigma_x, i, r.cov_xy);
        } else {
            pts.add(c.x[i], c.y[i], r.sigma_x, r.sigma_y, i, r.cov_xy);
        }
    }
    line.fit = fit_linear_model([](double x) { return std::vector<double>{1.0, x}; }, pts);
    return line;
}

struct DiodeFit {
    Fit fit; // coef: a (mV), b (mV), Rs (ohm)
    double i_min = 0, i_max = 0;
};

DiodeFit diode_fit(const measure::Curve& c, const Resolution& r) {
    DiodeFit d;
    // From where the current, averaged over its neighbours, stands out of the noise.
    const std::vector<double> smooth = moving_average(c.y, 2);
    std::size_t first = 0;
    while (first < c.y.size() && !(smooth[first] >= CURRENT_FLOOR_SIGMAS * r.sigma_y && c.x[first] > 0)) {
        ++first;
    }
    Points pts;
    for (std::size_t i = first; i < c.x.size(); ++i) {
        if (c.y[i] > 0 && c.x[i] > 0) {
            // x is the current, y the voltage: V = a ln(I) + b + Rs I.
            pts.add(c.y[i], c.x[i], r.sigma_y, r.sigma_x, i, r.cov_xy);
        }
    }
    if (pts.size() < 5) {
        return d;
    }
    const Fit start = fit_linear_model(
        [](double i) {
            return std::vector<double>{std::log(i), 1.0, i};
        },
        pts);
    if (!start.ok || !(start.coef[0] > 0)) {
        return d;
    }
    const Model shockley = [](std::size_t, double i, const std::vector<double>& p) {
        const double is = std::exp(-p[1] / p[0]);
        return ValueSlope{p[0] * std::log(i + is) + p[1] + p[2] * i, p[0] / (i + is) + p[2]};
    };
    std::vector<double> scale;
    for (std::size_t j = 0; j < 3; ++j) {
        scale.push_back(std::sqrt(start.cov[j][j]));
    }
    d.fit = fit_model(shockley, pts, start.coef, scale);
    if (!d.fit.ok || !(d.fit.coef[0] > 0)) {
        d.fit.ok = false;
        return d;
    }
    const auto [lo, hi] = std::minmax_element(pts.x.begin(), pts.x.end());
    d.i_min = *lo;
    d.i_max = *hi;
    return d;
}

std::vector<Parameter> linear_parameters(const Line& line) {
    const double slope = line.fit.coef[1];
    const double u = COVERAGE * std::sqrt(line.fit.cov[1][1]);
    if (line.voltage_on_current) {
        // A resistance is claimed only where it stands three standard uncertainties above zero:
        // at two, one short in twenty would read as a small resistance.
        if (slope > SHORT_SIGMAS / COVERAGE * u) {
            return {measured("resistance", "ohm", "linear", slope, u, "line through every point")};
        }
        return {missing("resistance", "ohm", "linear",
                        "a short: the resistance is below " + number(std::max(slope, 0.0) + u) + " ohm")};
    }
    if (slope > u) {
        // R = 1/G; its interval from G's, which is the symmetric one.
        return {measured("resistance", "ohm", "linear", 1.0 / slope, u / (slope * slope),
                         "line through every point")};
    }
    return {missing("resistance", "ohm", "linear",
                    "no current above the noise: the resistance is above " +
                        number(1.0 / (std::max(slope, 0.0) + u)) + " ohm")};
}

Parameter forward_voltage(const char* name, double level, const measure::Curve& c, const Resolution& r) {
    const auto at = crossing(c, r, level, {Straighten::Log});
    if (!at) {
        return missing(name, "mV", "diode", "the curve does not reach " + number(level) + " mA");
    }
    return measured(name, "mV", "diode", at->x, COVERAGE * at->u,
                    "at " + number(level) + " mA, from the points around it");
}

std::vector<Parameter> diode_parameters(const measure::Curve& c, const Resolution& r, const DiodeFit& d) {
    const Fit& f = d.fit;
    const double a = f.coef[0], b = f.coef[1];
    const std::string range = "fitted from " + number(d.i_min) + " to " + number(d.i_max) + " mA at 300 K";
    std::vector<Parameter> out;
    out.push_back(forward_voltage("vf_1mA", 1.0, c, r));
    out.push_back(forward_voltage("vf_10mA", 10.0, c, r));
    out.push_back(measured("ideality", "", "diode", a / THERMAL_MV,
                           COVERAGE * std::sqrt(f.cov[0][0]) / THERMAL_MV, range));
    // ln(Is / 1 mA) = -b / a is what the fit determines; Is = exp of it lies within
    // Is e^-u .. Is e^u, which Is +- Is (e^u - 1) holds.
    const double ln_is = -b / a;
    const double u_ln = COVERAGE * propagated(f, {b / (a * a), -1.0 / a, 0.0});
    const double is_amps = std::exp(ln_is) * 1e-3;
    out.push_back(measured("saturation_current", "A", "diode", is_amps, is_amps * std::expm1(u_ln), range));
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
    if (c.x.size() < 3) {
        return {missing("resistance", "ohm", "none", "too few points")};
    }
    const Line line = line_fit(c, r);
    if (line.fit.ok && line.fit.birge <= LINEAR_BIRGE) {
        return linear_parameters(line);
    }
    const DiodeFit d = diode_fit(c, r);
    // A diode only when the logarithmic term stands out of the noise and explains the curve
    // better than the line; otherwise the line stands, with its larger uncertainty.
    const bool diode = d.fit.ok && d.fit.coef[0] > COVERAGE * std::sqrt(d.fit.cov[0][0]) &&
                       (!line.fit.ok || d.fit.birge < line.fit.birge);
    if (diode) {
        return diode_parameters(c, r, d);
    }
    if (line.fit.ok) {
        return linear_parameters(line);
    }
    return {missing("resistance", "ohm", "none", "neither a line nor a diode fits the curve")};
}

} // namespace analysis::detail
