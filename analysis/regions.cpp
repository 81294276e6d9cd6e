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
// A crossing is fitted over this many points on either side of the first point past the level,
// the widest window whose value agrees with every narrower one (within the narrower one's
// interval): wide where the curve is smooth on the scale of the window, narrow where it bends.
constexpr std::size_t HALF_WINDOWS[] = {2, 3, 5, 8, 12};
// Straightened by a logarithm or a square root, only points this many standard deviations above
// zero enter: nearer zero the transform bends the scatter.
constexpr double STRAIGHTEN_FLOOR_SIGMAS = 10.0;

double straightened(const Straighten& s, double y) {
    switch (s.kind) {
    case Straighten::Log:
        return std::log(y);
    case Straighten::Sqrt:
        return std::sqrt(y);
    case Straighten::Approach:
        return -std::log(s.ceiling - y);
    case Straighten::None:
        break;
    }
    return y;
}

double straightened_slope(const Straighten& s, double y) {
    switch (s.kind) {
    case Straighten::Log:
        return 1.0 / y;
    case Straighten::Sqrt:
        return 0.5 / std::sqrt(y);
    case Straighten::Approach:
        return 1.0 / (s.ceiling - y);
    case Straighten::None:
        break;
    }
    return 1.0;
}

// Near zero (or the ceiling) the transform bends the scatter: such points stay out.
bool straightenable(const Straighten& s, double y, double sigma) {
    switch (s.kind) {
    case Straighten::Log:
    case Straighten::Sqrt:
        return y > STRAIGHTEN_FLOOR_SIGMAS * sigma;
    case Straighten::Approach:
        return s.ceiling - y > STRAIGHTEN_FLOOR_SIGMAS * sigma;
    case Straighten::None:
        break;
    }
    return true;
}

} // namespace

Points points(const measure::Curve& c, const Resolution& r, std::size_t first, std::size_t last) {
    Points p;
    for (std::size_t i = first; i < last && i < c.x.size(); ++i) {
        p.add(c.x[i], c.y[i], r.sigma_x, r.sigma_y, i, r.cov_xy);
    }
    return p;
}

namespace {

// The crossing from a quadratic through the points [first, last), x measured from x0.
std::optional<Crossing> local_crossing(const measure::Curve& c, const Resolution& r, double level,
                                       const Straighten& s, std::size_t first, std::size_t last, double x0) {
    Points pts;
    for (std::size_t k = first; k < last; ++k) {
        if (straightenable(s, c.y[k], r.sigma_y)) {
            const double t = straightened_slope(s, c.y[k]);
            pts.add(c.x[k] - x0, straightened(s, c.y[k]), r.sigma_x, r.sigma_y * t, k, r.cov_xy * t);
        }
    }
    if (pts.size() < 4) {
        return std::nullopt;
    }
    const double target = straightened(s, level);
    const auto quadratic = [](double d) { return std::vector<double>{1.0, d, d * d}; };
    const auto [x_lo, x_hi] = std::minmax_element(pts.x.begin(), pts.x.end());
    const auto [t_lo, t_hi] = std::minmax_element(pts.y.begin(), pts.y.end());
    if (r.sigma_x / (*x_hi - *x_lo) > median(pts.sy) / (*t_hi - *t_lo)) {
        // x scatters more, for its span, than the straightened y: x is fitted as a quadratic in
        // y, and read off where y is the level (a quadratic in the scattered coordinate would be
        // bent by its scatter).
        Points swapped;
        for (std::size_t k = 0; k < pts.size(); ++k) {
            swapped.add(pts.y[k] - target, pts.x[k], pts.sy[k], pts.sx[k], pts.index[k], pts.cxy[k]);
        }
        const Fit f = fit_linear_model(quadratic, swapped);
        if (!f.ok || !(f.coef[1] > 0) || f.coef[0] < *x_lo - (*x_hi - *x_lo) ||
            f.coef[0] > *x_hi + (*x_hi - *x_lo)) {
            return std::nullopt;
        }
        Crossing out;
        out.x = x0 + f.coef[0];
        out.u = std::sqrt(f.cov[0][0]);
        out.dx_dy = f.coef[1] * straightened_slope(s, level);
        out.misfit = f.birge;
        return out;
    }
    const Fit f = fit_linear_model(quadratic, pts);
    if (!f.ok) {
        return std::nullopt;
    }
    // The root of c0 + c1 d + c2 d^2 = target nearest the point that first reached the level.
    const double a = f.coef[2], b = f.coef[1], cc = f.coef[0] - target;
    double d = -cc / b;
    if (std::fabs(a * d * d) > 1e-9 * std::fabs(b * d)) {
        const double disc = b * b - 4.0 * a * cc;
        if (disc < 0) {
            return std::nullopt;
        }
        const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
        const double r1 = q / a, r2 = cc / q;
        d = std::fabs(r1) < std::fabs(r2) ? r1 : r2;
    }
    const double slope = b + 2.0 * a * d;
    if (!(slope > 0) || !std::isfinite(d) || d < *x_lo - (*x_hi - *x_lo) || d > *x_hi + (*x_hi - *x_lo)) {
        return std::nullopt;
    }
    Crossing out;
    out.x = x0 + d;
    out.u = propagated(f, {1.0 / slope, d / slope, d * d / slope});
    out.dx_dy = straightened_slope(s, level) / slope;
    out.misfit = f.birge;
    return out;
}

// The widest window whose crossing agrees with every narrower one; its misfit is the narrowest
// window's (a wide one may be dominated by scatter). With `widen` false, the narrowest window.
std::optional<Crossing> widest_agreeing(const measure::Curve& c, const Resolution& r, double level,
                                        const Straighten& s, std::size_t i, bool widen = true) {
    std::optional<Crossing> best;
    std::vector<Crossing> narrower;
    for (const std::size_t half : HALF_WINDOWS) {
        const std::size_t first = i > half ? i - half : 0, last = std::min(c.x.size(), i + half);
        const auto here = local_crossing(c, r, level, s, first, last, c.x[i]);
        if (!here) {
            continue;
        }
        const bool agrees = std::all_of(narrower.begin(), narrower.end(), [&](const Crossing& n) {
            return std::fabs(here->x - n.x) <= COVERAGE * n.u;
        });
        if (!agrees) {
            break;
        }
        narrower.push_back(*here);
        best = here;
        best->misfit = narrower.front().misfit;
        if (!widen) {
            break;
        }
    }
    return best;
}

} // namespace

std::optional<Crossing> crossing(const measure::Curve& c, const Resolution& r, double level, Straighten s) {
    if (s.kind == Straighten::Approach && !(s.ceiling > level)) {
        return std::nullopt;
    }
    // The first point past the level on the smoothed curve: a single point carried over the level
    // by its scatter is not yet the crossing.
    const auto i = first_reaching(moving_average(c.y, 1), level);
    if (!i) {
        return std::nullopt;
    }
    // The straightening asked for, unless the curve is clearly straighter as it stands (a ramp
    // that meets its plateau at a corner rather than approaching it): then the narrowest window
    // as it stands, which the corner cannot bend.
    auto best = widest_agreeing(c, r, level, s, *i);
    if (s.kind != Straighten::None) {
        const auto plain = widest_agreeing(c, r, level, {}, *i, false);
        if (plain && (!best || plain->misfit < 0.5 * best->misfit)) {
            best = plain;
        }
    }
    return best;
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
    p.line = fit_linear_model(
        [](double x) {
            return std::vector<double>{1.0, x};
        },
        points(c, r, p.first, c.x.size()));
    if (!p.line.ok) {
        p.note = "no line fits the flat part";
        return p;
    }
    double sum = 0;
    for (std::size_t i = p.first; i < c.x.size(); ++i) {
        sum += c.x[i];
    }
    p.x_mid = std::round(sum / static_cast<double>(count));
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
