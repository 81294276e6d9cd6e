// NPN transistor curves: the current gain over the active part of the transfer curve, and the
// flat part of the output characteristic with its Early slope and where saturation ends.

#include "analysis/parts.h"

#include <algorithm>
#include <cmath>

namespace analysis::detail {
namespace {

// Both currents this many standard uncertainties above zero: the quotient means something.
constexpr double CURRENT_FLOOR_SIGMAS = 20.0;
constexpr double SATURATION_SHARE = 0.5;
// The gain is fitted over windows of an eighth of the active region (at least 5 points): a
// handful of independent windows, so that its extremes are not merely the luckiest scatter.
constexpr std::size_t GAIN_WINDOWS = 8;
constexpr std::size_t MIN_HALF_WINDOW = 2;

struct Sums {
    double ib = 0, ic = 0, ib2 = 0;
    std::size_t n = 0;
};

Sums sums(const measure::Curve& c, std::size_t first, std::size_t last) {
    Sums s;
    for (std::size_t i = first; i < last; ++i) {
        s.ib += c.x[i];
        s.ic += c.y[i];
        s.ib2 += c.x[i] * c.x[i];
        ++s.n;
    }
    return s;
}

// The gain at a stated base current Ib0: Ic = Ib (g0 + g1 u + g2 u^2), u = ln(Ib / Ib0), fitted
// to the points of a window around it, so beta's slope and curvature across the window (ISE at
// low currents, IKF at high ones) are in the fit and not in a bias: the gain at Ib0 is g0, with
// its uncertainty from the fit (each point weighed by its effective variance, the base current's
// scatter carried through the local dIc/dIb).
struct Gain {
    double ib = 0, value = 0, sigma = 0;
    bool ok = false;
};

Gain local_gain(const measure::Curve& c, const Resolution& r, std::size_t first, std::size_t last) {
    Gain g;
    double sum_ib = 0;
    for (std::size_t i = first; i < last; ++i) {
        sum_ib += c.x[i];
    }
    g.ib = sum_ib / static_cast<double>(last - first);
    std::vector<std::vector<double>> rows;
    std::vector<double> ic;
    for (std::size_t i = first; i < last; ++i) {
        const double u = std::log(c.x[i] / g.ib);
        rows.push_back({c.x[i], c.x[i] * u, c.x[i] * u * u});
        ic.push_back(c.y[i]);
    }
    Fit fit = least_squares(rows, ic, std::vector<double>(ic.size(), r.sigma_y));
    // Once more, each point weighed by sy^2 + (dIc/dIb sx)^2 - 2 dIc/dIb cxy at the first fit's
    // slope: d/dIb of Ib (g0 + g1 u + g2 u^2) is g0 + g1 (u + 1) + g2 u (u + 2).
    for (int pass = 0; pass < 2 && fit.ok; ++pass) {
        std::vector<double> sigma;
        for (std::size_t i = first; i < last; ++i) {
            const double u = std::log(c.x[i] / g.ib);
            const double slope = fit.coef[0] + fit.coef[1] * (u + 1.0) + fit.coef[2] * u * (u + 2.0);
            sigma.push_back(std::sqrt(std::max(r.sigma_y * r.sigma_y + slope * slope * r.sigma_x * r.sigma_x -
                                                   2.0 * slope * r.cov_xy,
                                               1e-6 * r.sigma_y * r.sigma_y)));
        }
        fit = least_squares(rows, ic, sigma);
    }
    if (!fit.ok) {
        return g;
    }
    g.value = fit.coef[0];
    g.sigma = std::sqrt(fit.cov[0][0]);
    g.ok = std::isfinite(g.value) && std::isfinite(g.sigma);
    return g;
}

} // namespace

std::vector<Parameter> npn_transfer_parameters(const measure::Curve& c, const Resolution& r) {
    const auto none = [](const std::string& why) {
        return std::vector<Parameter>{missing("gain", "", "active-region", why),
                                      missing("gain_min", "", "active-region", why),
                                      missing("gain_max", "", "active-region", why)};
    };
    // The active region: from the first point with both currents above the noise, to where the
    // collector current stops following the base current (saturation): the local slope dIc/dIb,
    // over a few points on either side, falls below half the gain there.
    const std::vector<double> ib = moving_average(c.x, 2), ic = moving_average(c.y, 2);
    auto above_noise = [&](std::size_t i) {
        return ib[i] > CURRENT_FLOOR_SIGMAS * r.sigma_x && ic[i] > CURRENT_FLOOR_SIGMAS * r.sigma_y;
    };
    std::size_t first = 0;
    while (first < c.x.size() && !above_noise(first)) {
        ++first;
    }
    const double ic_max = c.y.empty() ? 0.0 : *std::max_element(c.y.begin(), c.y.end());
    const std::size_t h = std::max<std::size_t>(3, c.x.size() / 60);
    std::size_t last = first;
    while (last < c.x.size() && above_noise(last)) {
        if (ic[last] > 0.5 * ic_max && last >= h && last + h < c.x.size()) {
            const Sums below = sums(c, last - h, last), above = sums(c, last + 1, last + 1 + h);
            const double slope = (above.ic - below.ic) / (above.ib - below.ib);
            const double gain = (above.ic + below.ic) / (above.ib + below.ib);
            if (!(slope >= SATURATION_SHARE * gain)) {
                // The knee bends the windows that reach into it: leave them out.
                last = last > first + h ? last - h : first;
                break;
            }
        }
        ++last;
    }
    const std::size_t count = last - first;
    const std::size_t half = std::max(MIN_HALF_WINDOW, count / GAIN_WINDOWS / 2);
    if (count < 2 * half + 1 || count < 5) {
        return none("fewer than 5 points with both currents above the noise in the active region");
    }
    // The fitted gain at base currents along the active region, a few per window; its extremes
    // are those of the fitted curve over the region.
    const std::size_t step = std::max<std::size_t>(1, half / 4);
    std::vector<Gain> curve;
    for (std::size_t i = first + half; i + half < last; i += step) {
        const Gain g = local_gain(c, r, i - half, i + half + 1);
        if (g.ok) {
            curve.push_back(g);
        }
    }
    if (curve.empty()) {
        return none("the local fits of Ic against Ib fail in the active region");
    }
    const auto [lo, hi] = std::minmax_element(curve.begin(), curve.end(),
                                              [](const Gain& a, const Gain& b) { return a.value < b.value; });
    const Gain& mid = curve[curve.size() / 2];
    const std::string over = ", from a fit of Ic against Ib over " + std::to_string(2 * half + 1) +
                             " points around it; active region " + number(c.x[first]) + " to " +
                             number(c.x[last - 1]) + " mA";
    auto at = [](const Gain& g) { return "Ic/Ib at Ib = " + number4(g.ib) + " mA"; };
    return {measured("gain", "", "active-region", mid.value, COVERAGE * mid.sigma,
                     at(mid) + ", the middle of the active region" + over),
            measured("gain_min", "", "active-region", lo->value, COVERAGE * lo->sigma,
                     at(*lo) + ", the smallest of the fitted gain over the region" + over),
            measured("gain_max", "", "active-region", hi->value, COVERAGE * hi->sigma,
                     at(*hi) + ", the largest of the fitted gain over the region" + over)};
}

std::vector<Parameter> npn_output_parameters(const measure::Curve& c, const Resolution& r) {
    const Plateau p = find_plateau(c, r);
    if (!p.found) {
        return {missing("plateau_current", "mA", "active-region", p.note),
                missing("early_voltage", "V", "active-region", p.note),
                missing("vce_sat", "mV", "active-region", p.note)};
    }
    const double a = p.line.coef[0], b = p.line.coef[1];
    const std::string span = fixed(c.x[p.first], 0) + " to " + fixed(c.x.back(), 0) + " mV";
    std::vector<Parameter> out;
    out.push_back(
        measured("plateau_current", "mA", "active-region", p.level, p.level_u,
                 "at Vce = " + fixed(p.x_mid, 0) + " mV, the middle of the active region (" + span + ")"));
    const double slope_u = COVERAGE * std::sqrt(p.line.cov[1][1]);
    if (b > slope_u) {
        // The line meets zero current at Vce = -VA: VA = a/b in mV. Its reciprocal b/a is what
        // the fit determines nearly linearly; VA lies within 1/(g + u) .. 1/(g - u) of it, which
        // VA +- (1/(g - u) - VA) holds.
        const double g = b / a, g_u = COVERAGE * propagated(p.line, {-b / (a * a), 1.0 / a});
        const double va = 1.0 / g, va_u = g > g_u ? 1.0 / (g - g_u) - va : INFINITY;
        out.push_back(measured("early_voltage", "V", "active-region", va / 1000.0, va_u / 1000.0,
                               "extrapolated from the slope over " + span));
    } else {
        std::string note = "the slope over " + span + " is within the noise";
        if (b + slope_u > 0) {
            note += ": the Early voltage is above " + number(a / (b + slope_u) / 1000.0) + " V";
        }
        out.push_back(missing("early_voltage", "V", "active-region", note));
    }
    // Below the plateau the current approaches it exponentially in Vce (the collector junction
    // lets go): straight in -ln(plateau - Ic), with the plateau's line taken where the crossing
    // lies, so the crossing is not bent by the knee.
    const auto near = first_reaching(moving_average(c.y, 1), 0.9 * p.level);
    const double ceiling = near ? a + b * c.x[*near] : p.level;
    const auto sat = crossing(c, r, 0.9 * p.level, {Straighten::Approach, ceiling});
    if (sat) {
        out.push_back(measured("vce_sat", "mV", "active-region", sat->x,
                               std::hypot(COVERAGE * sat->u, sat->dx_dy * 0.9 * p.level_u),
                               "where Ic first reaches 90 % of the plateau"));
    } else {
        out.push_back(
            missing("vce_sat", "mV", "active-region", "the curve starts above 90 % of the plateau"));
    }
    return out;
}

} // namespace analysis::detail
