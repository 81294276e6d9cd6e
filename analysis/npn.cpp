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

} // namespace

std::vector<Parameter> npn_transfer_parameters(const measure::Curve& c, const Resolution& r) {
    struct Point {
        double gain, bound;
    };
    const double ic_max = c.y.empty() ? 0.0 : *std::max_element(c.y.begin(), c.y.end());
    std::vector<double> low;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (c.x[i] > CURRENT_FLOOR_SIGMAS * r.sigma_x && c.y[i] > CURRENT_FLOOR_SIGMAS * r.sigma_y &&
            c.y[i] <= 0.5 * ic_max) {
            low.push_back(c.y[i] / c.x[i]);
        }
    }
    // Saturation begins where the collector current stops following the base current: the
    // local slope dIc/dIb falls below this share of the gain seen at low collector currents.
    const double reference = median(low);
    std::vector<Point> active;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        const double ib = c.x[i], ic = c.y[i];
        if (i > 0 && i + 1 < c.x.size() && ic > 0.5 * ic_max) {
            const double slope = (c.y[i + 1] - c.y[i - 1]) / (c.x[i + 1] - c.x[i - 1]);
            if (slope < SATURATION_SHARE * reference) {
                break;
            }
        }
        if (ib > CURRENT_FLOOR_SIGMAS * r.sigma_x && ic > CURRENT_FLOOR_SIGMAS * r.sigma_y) {
            active.push_back({ic / ib, ic / ib * (r.bound_x / ib + r.bound_y / ic)});
        }
    }
    if (active.size() < 3) {
        const std::string why = "fewer than 3 points with both currents above the noise in the active region";
        return {missing("gain", "", "active-region", why), missing("gain_min", "", "active-region", why),
                missing("gain_max", "", "active-region", why)};
    }
    std::vector<double> gains;
    for (const Point& p : active) {
        gains.push_back(p.gain);
    }
    const double mid = median(gains);
    // The median is as good as the points around it, and no better than its spread allows.
    const auto nearest = std::min_element(active.begin(), active.end(), [&](const Point& a, const Point& b) {
        return std::fabs(a.gain - mid) < std::fabs(b.gain - mid);
    });
    double spread = 0;
    for (double g : gains) {
        spread += (g - mid) * (g - mid);
    }
    spread = std::sqrt(spread / static_cast<double>(gains.size() - 1));
    const double median_u = std::max(nearest->bound, COVERAGE * 1.2533 * spread / std::sqrt(gains.size()));
    const auto [lo, hi] = std::minmax_element(active.begin(), active.end(),
                                              [](const Point& a, const Point& b) { return a.gain < b.gain; });
    const std::string note = "Ic/Ib over " + std::to_string(active.size()) + " points of the active region";
    return {measured("gain", "", "active-region", mid, median_u, note),
            measured("gain_min", "", "active-region", lo->gain, lo->bound, note),
            measured("gain_max", "", "active-region", hi->gain, hi->bound, note)};
}

std::vector<Parameter> npn_output_parameters(const measure::Curve& c, const Resolution& r) {
    const Plateau p = find_plateau(c, r);
    if (!p.found) {
        return {missing("plateau_current", "mA", "active-region", p.note),
                missing("early_voltage", "V", "active-region", p.note),
                missing("vce_sat", "mV", "active-region", p.note)};
    }
    const double a = p.line.coef[0], b = p.line.coef[1];
    const std::string span = number(c.x[p.first]) + " to " + number(c.x.back()) + " mV";
    std::vector<Parameter> out;
    out.push_back(
        measured("plateau_current", "mA", "active-region", p.level, p.level_u,
                 "at Vce = " + number(p.x_mid) + " mV, the middle of the active region (" + span + ")"));
    const double slope_u = COVERAGE * std::sqrt(p.line.cov[1][1]);
    if (b > slope_u) {
        // The line meets zero current at Vce = -VA: a/b in mV.
        const double va_u = COVERAGE * propagated(p.line, {1.0 / b, -a / (b * b)}) / 1000.0;
        out.push_back(measured("early_voltage", "V", "active-region", a / b / 1000.0, va_u,
                               "extrapolated from the slope over " + span));
    } else {
        std::string note = "the slope over " + span + " is within the noise";
        if (b + slope_u > 0) {
            note += ": the Early voltage is above " + number(a / (b + slope_u) / 1000.0) + " V";
        }
        out.push_back(missing("early_voltage", "V", "active-region", note));
    }
    const auto sat = crossing(c, r, 0.9 * p.level);
    if (sat) {
        out.push_back(measured("vce_sat", "mV", "active-region", sat->x,
                               sat->bound + sat->dx_dy * 0.9 * p.level_u,
                               "where Ic first reaches 90 % of the plateau"));
    } else {
        out.push_back(
            missing("vce_sat", "mV", "active-region", "the curve starts above 90 % of the plateau"));
    }
    return out;
}

} // namespace analysis::detail
