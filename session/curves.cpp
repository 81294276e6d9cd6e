/*
 * Brings curves measured at different x values onto one grid, expresses how far two of them differ
 * as a percentage, and groups parts by that figure. grid_spanning fixes the range and sample fills
 * it; rms_difference_percent then compares two samples index by index, so both must come from the
 * same grid. match_curves sorts parts by a cheap figure of their first curve and gives sweep_sets
 * two tests: a bound that ends the search early, and the full comparison by curves_apart.
 */
#include "session/curves.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace session {

double Grid::x(std::size_t i) const {
    // Dividing by GRID_POINTS - 1 puts the first point at from and the last at to: a range of 0 to
    // 5.1 has 255 steps of 0.02.
    return from + (to - from) * static_cast<double>(i) / static_cast<double>(GRID_POINTS - 1);
}

Grid grid_spanning(const std::vector<const measure::Curve*>& curves) {
    // The range starts inside out, so the first finite point sets both ends; if there is none,
    // from stays above to and the result is the default grid, 0 to 0.
    Grid grid{HUGE_VAL, -HUGE_VAL};
    for (const measure::Curve* c : curves) {
        for (std::size_t i = 0; i < c->x.size() && i < c->y.size(); ++i) {
            if (std::isfinite(c->x[i]) && std::isfinite(c->y[i])) {
                grid.from = std::min(grid.from, c->x[i]);
                grid.to = std::max(grid.to, c->x[i]);
            }
        }
    }
    return grid.from <= grid.to ? grid : Grid{};
}

SampledCurve sample(const measure::Curve& curve, const Grid& grid) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
        if (std::isfinite(curve.x[i]) && std::isfinite(curve.y[i])) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&curve](std::size_t a, std::size_t b) { return curve.x[a] < curve.x[b]; });
    std::vector<double> x, y;
    SampledCurve sampled{std::vector<double>(GRID_POINTS, NAN), 0};
    for (std::size_t k = 0; k < order.size();) {
        const double at = curve.x[order[k]];
        double sum = 0;
        std::size_t n = 0;
        // Merging equal x values leaves x strictly rising, so the interpolation below never
        // divides by zero: (1, 2), (1, 4), (3, 7) become (1, 3), (3, 7), and x = 2 then gives 5.
        for (; k < order.size() && curve.x[order[k]] == at; ++k, ++n) {
            sum += curve.y[order[k]];
        }
        x.push_back(at);
        y.push_back(sum / static_cast<double>(n));
        sampled.full_scale = std::max(sampled.full_scale, std::fabs(y.back()));
    }
    if (x.empty()) {
        return sampled;
    }
    std::size_t j = 0;
    for (std::size_t i = 0; i < GRID_POINTS; ++i) {
        const double at = grid.x(i);
        if (at < x.front() || at > x.back()) {
            continue;
        }
        while (j + 1 < x.size() && x[j + 1] < at) {
            ++j;
        }
        // After the range check above, j has a right-hand neighbour unless the curve has a single
        // distinct x, whose y is then used as it is.
        sampled.y[i] = j + 1 < x.size() ? y[j] + (at - x[j]) / (x[j + 1] - x[j]) * (y[j + 1] - y[j]) : y[j];
    }
    return sampled;
}

std::optional<double> rms_difference_percent(const SampledCurve& a, const SampledCurve& b, bool remove_offset,
                                             std::optional<double> give_up_above) {
    const double scale = std::max(a.full_scale, b.full_scale);
    if (!(scale > 0) || a.y.size() != b.y.size()) {
        return std::nullopt;
    }
    // Without the offset taken off, the sum of squares may stop as soon as it is past what
    // `give_up_above` allows over every grid point, however few the two share.
    const double limit =
        give_up_above && !remove_offset ? std::pow(*give_up_above * scale / 100, 2) * GRID_POINTS : HUGE_VAL;
    double sum = 0, squares = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.y.size(); ++i) {
        if (std::isnan(a.y[i]) || std::isnan(b.y[i])) {
            continue;
        }
        const double d = a.y[i] - b.y[i];
        sum += d;
        squares += d * d;
        ++n;
        // With 1 % allowed and a scale of 2, the limit is 0.02 squared times 256, or 0.1024;
        // dividing by n instead of 256 can only raise the figure returned.
        if (squares > limit) {
            return std::sqrt(squares / static_cast<double>(n)) * 100 / scale; // n <= GRID_POINTS
        }
    }
    if (n < 2) {
        return std::nullopt;
    }
    double mean_square = squares / static_cast<double>(n);
    if (remove_offset) {
        const double mean = sum / static_cast<double>(n);
        // The variance is the mean square less the squared mean: differences of 1 and 3 give 5 - 4
        // = 1. For a constant offset, rounding can leave it just below zero, where the square root
        // would be NaN.
        mean_square = std::max(0.0, mean_square - mean * mean);
    }
    return std::sqrt(mean_square) * 100 / scale;
}

std::optional<double> curves_apart(const std::vector<SampledCurve>& a, const std::vector<SampledCurve>& b,
                                   bool remove_offset, std::optional<double> give_up_above) {
    if (a.size() != b.size() || a.empty()) {
        return std::nullopt;
    }
    double largest = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto d = rms_difference_percent(a[k], b[k], remove_offset, give_up_above);
        if (!d) {
            return std::nullopt;
        }
        largest = std::max(largest, *d);
        // One curve beyond the limit rules the pair out, so the result is then some figure above
        // the limit, not necessarily the largest.
        if (give_up_above && largest > *give_up_above) {
            break;
        }
    }
    return largest;
}

std::vector<Set> match_curves(const std::vector<std::vector<SampledCurve>>& parts, double percent,
                              bool remove_offset, std::size_t size) {
    // The grid points every part's first curve covers, and the largest full scale.
    std::vector<bool> everywhere(GRID_POINTS, true);
    double largest_scale = 0;
    for (const auto& curves : parts) {
        if (curves.empty()) {
            continue;
        }
        for (std::size_t i = 0; i < GRID_POINTS; ++i) {
            everywhere[i] = everywhere[i] && !std::isnan(curves[0].y[i]);
        }
        largest_scale = std::max(largest_scale, curves[0].full_scale);
    }
    const std::size_t common =
        static_cast<std::size_t>(std::count(everywhere.begin(), everywhere.end(), true));
    // Over those points, d = a - b: RMS(d) >= |RMS(a) - RMS(b)| and SD(d) >= |SD(a) - SD(b)|; over
    // the points a pair shares, at most all of them, the mean square is at least the share of
    // the common points times theirs; and the scale is at most the largest.
    std::vector<double> figure(parts.size(), 0);
    // With no common point the figures and the bound stay 0, so reach holds for any percent from 0
    // up and the full comparison alone decides.
    for (std::size_t p = 0; p < parts.size() && common > 0; ++p) {
        double sum = 0, squares = 0;
        for (std::size_t i = 0; i < GRID_POINTS; ++i) {
            if (everywhere[i]) {
                sum += parts[p][0].y[i];
                squares += parts[p][0].y[i] * parts[p][0].y[i];
            }
        }
        const double mean = sum / static_cast<double>(common),
                     mean_square = squares / static_cast<double>(common);
        figure[p] = std::sqrt(remove_offset ? std::max(0.0, mean_square - mean * mean) : mean_square);
    }
    // With 64 of 256 points in common and a largest scale of 2, this is 0.5 * 100 / 2 = 25, so
    // figures of 0.10 and 0.16 mean a difference of at least 1.5 %.
    const double bound = common > 0 && largest_scale > 0
                             ? std::sqrt(static_cast<double>(common) / GRID_POINTS) * 100 / largest_scale
                             : 0;
    std::vector<std::size_t> order(parts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&figure](std::size_t a, std::size_t b) { return figure[a] < figure[b]; });
    // A hair's room for rounding in the figures, so that the bound never cuts off a partner.
    const auto reach = [&](std::size_t a, std::size_t b) {
        // The order is ascending in figure, so the difference only grows along it; once this is
        // false it stays false, as sweep_sets requires.
        return (figure[b] - figure[a]) * bound <= percent * (1 + 1e-9) + 1e-12;
    };
    const auto partners = [&](std::size_t a, std::size_t b) {
        const auto d = curves_apart(parts[a], parts[b], remove_offset, percent);
        return d && *d <= percent;
    };
    return sweep_sets(order, size, reach, partners);
}

} // namespace session
