// VA curves of two-terminal parts. A diode follows V = n Vt ln(I / Is + 1) + I Rs. Written as
// V = a ln(I + Is) + b + Rs I with b = -a ln(Is), one fit over the forward region (errors in both
// coordinates) gives the ideality, the saturation current and the series resistance together,
// with their covariance. The "+ Is" matters for parts with a large Is (Schottky diodes), whose
// low-current points would otherwise bend the fit; without it the model is linear in (a, b, Rs),
// which gives the fit its start.

#include "analysis/parts.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace analysis::detail {
namespace {

// A linear part passes the line I = G V + I0 with residuals no larger than this many times what
// the readings explain.
constexpr double LINEAR_BIRGE = 3.0;
// Points whose current is this many standard uncertainties above zero enter the diode fit; below
// it ln(I) is dominated by the last code.
constexpr double CURRENT_FLOOR_SIGMAS = 10.0;
constexpr double SHORT_SIGMAS = 3.0;
// Readings move along the sweep when the mean of its last quarter stands this many standard
// deviations of the difference from that of its first quarter, or when they spread over this many
// times twice their scatter (a sweep that goes there and back).
constexpr double MOVE_SIGMAS = 4.0;
// One exponential fits when a cubic in ln(I) through its residuals explains no more of them than
// noise would: for residuals of unit variance that share is a chi-square of about four degrees of
// freedom, above this one time in a million.
constexpr double TREND_CHI2 = 20.0;
// A recombination current (ideality 2) beside the fitted exponential is called for when it lowers
// the chi-square by more than this: for one parameter that noise explains, above it one time in
// ten thousand.
constexpr double RECOMBINATION_CHI2 = 16.0;
// The fit with a recombination current solves the junction voltage at every point in every step:
// on a long curve it is made on at most this many of the points, spread evenly in ln(I), which
// cost what they cost however long the curve (its uncertainties are those of these points, so
// only wider).
constexpr std::size_t TWO_TERM_POINTS = 300;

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

// Whether readings with scatter `sigma` move beyond their noise over the sweep.
bool moves(const std::vector<double>& v, double sigma) {
    const std::size_t quarter = std::max<std::size_t>(v.size() / 4, 1);
    double first = 0, last = 0;
    for (std::size_t i = 0; i < quarter; ++i) {
        first += v[i];
        last += v[v.size() - 1 - i];
    }
    const double apart = std::fabs(last - first) / static_cast<double>(quarter);
    return apart > MOVE_SIGMAS * sigma * std::sqrt(2.0 / static_cast<double>(quarter)) ||
           spread(v) > 2.0 * MOVE_SIGMAS * sigma;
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
    double trend = 0; // chi-square of the residuals that a cubic in ln(I) explains
    // The same curve as the fitted exponential plus a recombination current Isr (e^(Vd / 2 Vt) - 1):
    // coef a, b, Rs as above and q, Isr = q^2 mA; `gain` is how much it lowers the chi-square.
    Model shockley;
    Fit two;
    Model two_model;
    double gain = 0;
};

double chi2_of(const Fit& f, std::size_t n) {
    return f.birge * f.birge * static_cast<double>(n - f.coef.size());
}

// V(I) of the exponential (a, b) plus a recombination current q^2 (e^(Vd / 2 Vt) - 1), behind Rs:
// the junction voltage solved for each current.
ValueSlope two_term(double i, const std::vector<double>& p) {
    const double a = p[0], b = p[1], rs = p[2], isr = p[3] * p[3];
    const double is = std::exp(-b / a);
    const auto current = [&](double vd) {
        const double mv = 1000.0 * vd;
        const double diffusion = std::exp((mv - b) / a), recombination = std::exp(mv / (2.0 * THERMAL_MV));
        return numerics::ValueSlope{diffusion - is + isr * (recombination - 1.0) - i,
                                    1000.0 * (diffusion / a + isr * recombination / (2.0 * THERMAL_MV))};
    };
    const double guess = (a * std::log(i + is) + b) / 1000.0;
    const double vd = numerics::solve_bracketed(current, 0.0, 3.3, guess);
    return {1000.0 * vd + rs * i, 1000.0 / current(vd).slope + rs};
}

// How much of the residuals' sum of squares a cubic in ln(I) explains: a curve with two slopes
// (a recombination current below a diffusion current, say) leaves an S in them that one
// exponential cannot follow, however its ideality and series resistance are chosen.
double residual_trend(const std::vector<double>& e, const Points& pts) {
    const std::size_t n = e.size();
    if (n < 8) {
        return 0.0;
    }
    const auto [lo, hi] = std::minmax_element(pts.x.begin(), pts.x.end());
    const double mid = 0.5 * (std::log(*lo) + std::log(*hi));
    const double half = std::max(0.5 * (std::log(*hi) - std::log(*lo)), 1e-9);
    std::vector<std::vector<double>> rows;
    for (double i : pts.x) {
        const double u = (std::log(i) - mid) / half;
        rows.push_back({1.0, u, u * u, u * u * u});
    }
    const Fit cubic = least_squares(rows, e, std::vector<double>(n, 1.0));
    if (!cubic.ok) {
        return 0.0;
    }
    double total = 0;
    for (double r : e) {
        total += r * r;
    }
    const double left = cubic.birge * cubic.birge * static_cast<double>(n - rows.front().size());
    return std::max(total - left, 0.0);
}

// At most `most` of the points, the first one at or above each of `most` currents evenly spaced in
// ln(I) over the points' range, in the curve's order.
Points spread_in_current(const Points& pts, std::size_t most) {
    if (pts.size() <= most) {
        return pts;
    }
    const auto [lo, hi] = std::minmax_element(pts.x.begin(), pts.x.end());
    const double ln_lo = std::log(*lo), step = (std::log(*hi) - ln_lo) / static_cast<double>(most - 1);
    std::vector<std::size_t> order(pts.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pts.x[a] < pts.x[b]; });
    std::vector<std::size_t> kept;
    double next = ln_lo;
    for (std::size_t k : order) {
        if (std::log(pts.x[k]) >= next) {
            kept.push_back(k);
            next = ln_lo + step * static_cast<double>(kept.size());
        }
    }
    std::sort(kept.begin(), kept.end());
    Points out;
    for (std::size_t k : kept) {
        out.add(pts.x[k], pts.y[k], pts.sx[k], pts.sy[k], pts.index[k], pts.cxy[k]);
    }
    return out;
}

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
    d.shockley = shockley;
    d.fit = fit_model(shockley, pts, start.coef, scale);
    if (!d.fit.ok || !(d.fit.coef[0] > 0)) {
        d.fit.ok = false;
        return d;
    }
    const auto [lo, hi] = std::minmax_element(pts.x.begin(), pts.x.end());
    d.i_min = *lo;
    d.i_max = *hi;
    d.trend = residual_trend(weighed_residuals(shockley, pts, d.fit.coef), pts);
    // The recombination current started where it carries a tenth of the lowest fitted current.
    // Both models are fitted to the same points, so that their chi-squares compare.
    const Points few = spread_in_current(pts, TWO_TERM_POINTS);
    const Fit one = few.size() == pts.size() ? d.fit : fit_model(shockley, few, d.fit.coef, scale);
    d.two_model = [](std::size_t, double i, const std::vector<double>& p) { return two_term(i, p); };
    const double vd_low = shockley(0, *lo, d.fit.coef).value - d.fit.coef[2] * *lo;
    const double q0 = std::sqrt(0.1 * *lo / std::exp(vd_low / (2.0 * THERMAL_MV)));
    std::vector<double> two_scale = scale;
    two_scale.push_back(0.1 * q0);
    d.two = fit_model(d.two_model, few, {d.fit.coef[0], d.fit.coef[1], d.fit.coef[2], q0}, two_scale);
    if (d.two.ok && one.ok) {
        d.gain = chi2_of(one, few.size()) - chi2_of(d.two, few.size());
    }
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

// Why one exponential does not describe the curve, or nothing when it does: a recombination
// current beside it that the readings call for, a trend left in the residuals, or a series
// resistance that the fit needs negative.
std::optional<std::string> two_slopes(const DiodeFit& d) {
    const Fit& f = d.fit;
    if (d.two.ok && d.gain > RECOMBINATION_CHI2) {
        return "the curve has two slopes: a recombination current (ideality 2) below the diffusion current "
               "(ideality " +
               fixed(d.two.coef[0] / THERMAL_MV, 2) + ") lowers the chi-square by " + number(d.gain) +
               ", where noise gives about 1";
    }
    if (d.trend > TREND_CHI2) {
        return "the curve has two slopes: one exponential leaves a trend in its residuals (chi-square " +
               number(d.trend) + " where noise gives about 4)";
    }
    if (f.coef[2] + COVERAGE * std::sqrt(f.cov[2][2]) < 0) {
        return "the curve has two slopes: one exponential fits it only with a negative series resistance (" +
               number(f.coef[2]) + " ohm)";
    }
    return std::nullopt;
}

// dV/dI at 1 mA of a fitted model, with its standard deviation from the fit's covariance.
std::pair<double, double> slope_at_1ma(const Model& model, const Fit& f) {
    const double value = model(0, 1.0, f.coef).slope;
    std::vector<double> gradient;
    for (std::size_t j = 0; j < f.coef.size(); ++j) {
        std::vector<double> p = f.coef;
        const double h = 1e-4 * std::max(std::sqrt(std::max(f.cov[j][j], 0.0)), 1e-12);
        p[j] += h;
        const double up = model(0, 1.0, p).slope;
        p[j] -= 2 * h;
        const double down = model(0, 1.0, p).slope;
        gradient.push_back((up - down) / (2 * h));
    }
    return {value, propagated(f, gradient)};
}

std::vector<Parameter> diode_parameters(const measure::Curve& c, const Resolution& r, const DiodeFit& d,
                                        const Model& shockley) {
    const Fit& f = d.fit;
    const double a = f.coef[0], b = f.coef[1];
    const std::string range = "fitted from " + number(d.i_min) + " to " + number(d.i_max) + " mA at 300 K";
    const bool has_1ma = d.i_min <= 1.0 && d.i_max >= 1.0;
    std::vector<Parameter> out;
    out.push_back(forward_voltage("vf_1mA", 1.0, c, r));
    out.push_back(forward_voltage("vf_10mA", 10.0, c, r));
    if (const std::optional<std::string> why = two_slopes(d)) {
        // The one-exponential values mean nothing; the series resistance and the slope at 1 mA
        // are those of the fit with both currents, where it stands.
        out.push_back(missing("ideality", "", "diode", *why));
        out.push_back(missing("saturation_current", "A", "diode", *why));
        const std::string two = "the fit with a recombination current beside the diffusion current";
        if (d.two.ok && d.gain > RECOMBINATION_CHI2 && d.two.coef[2] > 0) {
            out.push_back(measured("series_resistance", "ohm", "diode", d.two.coef[2],
                                   COVERAGE * std::sqrt(d.two.cov[2][2]), "the I*Rs term of " + two));
        } else {
            out.push_back(missing("series_resistance", "ohm", "diode", *why));
        }
        if (d.two.ok && d.gain > RECOMBINATION_CHI2 && has_1ma) {
            const auto [slope, u] = slope_at_1ma(d.two_model, d.two);
            out.push_back(measured("dynamic_resistance_1mA", "ohm", "diode", slope, COVERAGE * u,
                                   "dV/dI at 1 mA of " + two));
        } else {
            out.push_back(missing("dynamic_resistance_1mA", "ohm", "diode", *why));
        }
        return out;
    }
    out.push_back(measured("ideality", "", "diode", a / THERMAL_MV,
                           COVERAGE * std::sqrt(f.cov[0][0]) / THERMAL_MV, range));
    // ln(Is / 1 mA) = -b / a is what the fit determines; Is = exp of it lies within
    // Is e^-u .. Is e^u, which Is +- Is (e^u - 1) holds.
    const double ln_is = -b / a;
    const double u_ln = COVERAGE * propagated(f, {b / (a * a), -1.0 / a, 0.0});
    const double is_ma = std::exp(ln_is);
    out.push_back(
        measured("saturation_current", "A", "diode", is_ma * 1e-3, is_ma * 1e-3 * std::expm1(u_ln), range));
    out.push_back(measured("series_resistance", "ohm", "diode", f.coef[2], COVERAGE * std::sqrt(f.cov[2][2]),
                           "the I*Rs term of the fit, set by the high-current points (up to " +
                               number(d.i_max) + " mA)"));
    if (has_1ma) {
        // dV/dI = a / (I + Is) + Rs at I = 1 mA: a Schottky's Is is a few per cent of 1 mA.
        const auto [slope, u] = slope_at_1ma(shockley, f);
        out.push_back(measured("dynamic_resistance_1mA", "ohm", "diode", slope, COVERAGE * u,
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
    // A resistance is read off how the current changes with the voltage: where neither moves the
    // sweep left the part where it was (a short moves the current, an open circuit the voltage).
    if (!moves(c.y, r.sigma_y) && !moves(c.x, r.sigma_x)) {
        return {
            missing("resistance", "ohm", "none",
                    "the current does not move beyond the noise over the sweep (it stays at " +
                        number(median(c.y)) + " mA, the voltage at " + number(median(c.x)) +
                        " mV): the sweep did not move the operating point, so no resistance can be read")};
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
        return diode_parameters(c, r, d, d.shockley);
    }
    if (line.fit.ok) {
        return linear_parameters(line);
    }
    return {missing("resistance", "ohm", "none", "neither a line nor a diode fits the curve")};
}

} // namespace analysis::detail
