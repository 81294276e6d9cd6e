// Regions of a curve that several extractions look for: where it crosses a level, and the flat
// part of an output characteristic.

#include "analysis/parts.h"

#include <algorithm>
#include <cmath>

namespace analysis::detail {
namespace {

// The flat part begins at twice the voltage at which the current first reaches this share of its
// late level: past the knee of a transistor (saturation) or a MOSFET (pinch-off), with room.
constexpr double KNEE_SHARE = 0.95;
constexpr double KNEE_MARGIN = 2.0;
constexpr std::size_t MIN_POINTS = 5;
// A "plateau" that rises by more than this share of its level over its span is not one.
constexpr double MAX_RISE = 0.25;

} // namespace

std::optional<Crossing> crossing(const measure::Curve& c, const Resolution& r, double level,
                                 bool logarithmic) {
    const auto i = first_reaching(c.y, level);
    if (!i) {
        return std::nullopt;
    }
    const double x0 = c.x[*i - 1], x1 = c.x[*i], y0 = c.y[*i - 1], y1 = c.y[*i];
    // An exponential is straight in ln(I): interpolating there is exact between points.
    const double t =
        logarithmic && y0 > 0 ? std::log(level / y0) / std::log(y1 / y0) : (level - y0) / (y1 - y0);
    Crossing out;
    out.x = x0 + t * (x1 - x0);
    out.dx_dy = std::fabs((x1 - x0) / (y1 - y0));
    out.bound = r.bound_x + out.dx_dy * r.bound_y;
    return out;
}

Plateau find_plateau(const measure::Curve& c, const Resolution& r) {
    Plateau p;
    if (c.x.size() < 2 * MIN_POINTS) {
        p.note = "too few points";
        return p;
    }
    const auto [lo, hi] = std::minmax_element(c.x.begin(), c.x.end());
    const double x_lo = *lo, x_hi = *hi;
    std::vector<double> late;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (c.x[i] >= x_lo + 2.0 / 3.0 * (x_hi - x_lo)) {
            late.push_back(c.y[i]);
        }
    }
    const double late_level = median(late);
    if (!(late_level > 10.0 * r.sigma_y)) {
        p.note = "no current above the noise at the high end of the curve";
        return p;
    }
    std::size_t knee = 0;
    while (knee < c.y.size() && c.y[knee] < KNEE_SHARE * late_level) {
        ++knee;
    }
    if (knee == c.y.size()) {
        p.note = "no flat part";
        return p;
    }
    const double x_start = std::max(KNEE_MARGIN * c.x[knee], c.x[knee]);
    p.first = knee;
    while (p.first < c.x.size() && c.x[p.first] < x_start) {
        ++p.first;
    }
    const std::size_t count = c.x.size() - p.first;
    if (count < MIN_POINTS || x_hi - x_start < 0.2 * (x_hi - x_lo)) {
        p.note =
            "the curve does not level off within its range (still rising at " + number(c.x[knee]) + " mV)";
        return p;
    }
    std::vector<double> sigma(c.x.size(), r.sigma_y);
    for (int pass = 0; pass < 2; ++pass) {
        p.line = fit_line(c.x, c.y, sigma, p.first, c.x.size());
        if (!p.line.ok) {
            p.note = "no line fits the flat part";
            return p;
        }
        std::fill(sigma.begin(), sigma.end(), std::hypot(r.sigma_y, p.line.coef[1] * r.sigma_x));
    }
    double sum = 0;
    for (std::size_t i = p.first; i < c.x.size(); ++i) {
        sum += c.x[i];
    }
    p.x_mid = sum / static_cast<double>(count);
    p.level = p.line.coef[0] + p.line.coef[1] * p.x_mid;
    p.level_u = COVERAGE * propagated(p.line, {1.0, p.x_mid});
    if (p.line.coef[1] * (x_hi - c.x[p.first]) > MAX_RISE * p.level) {
        p.note = "the current keeps rising steeply: no flat part";
        return p;
    }
    p.found = true;
    return p;
}

} // namespace analysis::detail
