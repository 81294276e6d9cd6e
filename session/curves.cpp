#include "session/curves.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace session {

PreparedCurve prepare(const measure::Curve& curve) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
        if (std::isfinite(curve.x[i]) && std::isfinite(curve.y[i])) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&curve](std::size_t a, std::size_t b) { return curve.x[a] < curve.x[b]; });
    PreparedCurve prepared;
    for (std::size_t k = 0; k < order.size();) {
        const double x = curve.x[order[k]];
        double sum = 0;
        std::size_t n = 0;
        for (; k < order.size() && curve.x[order[k]] == x; ++k, ++n) {
            sum += curve.y[order[k]];
        }
        prepared.x.push_back(x);
        prepared.y.push_back(sum / static_cast<double>(n));
        prepared.full_scale = std::max(prepared.full_scale, std::fabs(prepared.y.back()));
    }
    return prepared;
}

namespace {

// The points of `c` within [lo, hi].
std::pair<std::size_t, std::size_t> inside(const PreparedCurve& c, double lo, double hi) {
    const auto first = std::lower_bound(c.x.begin(), c.x.end(), lo);
    const auto last = std::upper_bound(c.x.begin(), c.x.end(), hi);
    return {static_cast<std::size_t>(first - c.x.begin()), static_cast<std::size_t>(last - c.x.begin())};
}

// Sums the differences of c's points in [from, to) against `other`, walking both in order.
// False once the sum of squares passes `limit`.
bool add_differences(const PreparedCurve& c, std::size_t from, std::size_t to, const PreparedCurve& other,
                     double sign, double& sum, double& squares, double limit) {
    std::size_t j = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double x = c.x[i];
        while (j + 1 < other.x.size() && other.x[j + 1] < x) {
            ++j;
        }
        double y = other.y[j];
        if (j + 1 < other.x.size() && other.x[j] <= x) {
            const double t = (x - other.x[j]) / (other.x[j + 1] - other.x[j]);
            y = other.y[j] + t * (other.y[j + 1] - other.y[j]);
        }
        const double d = sign * (c.y[i] - y);
        sum += d;
        squares += d * d;
        if (squares > limit) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<double> rms_difference_percent(const PreparedCurve& a, const PreparedCurve& b,
                                             bool remove_offset, std::optional<double> give_up_above) {
    if (a.x.empty() || b.x.empty()) {
        return std::nullopt;
    }
    const double lo = std::max(a.x.front(), b.x.front()), hi = std::min(a.x.back(), b.x.back());
    const double scale = std::max(a.full_scale, b.full_scale);
    if (lo > hi || !(scale > 0)) {
        return std::nullopt;
    }
    const auto [a0, a1] = inside(a, lo, hi);
    const auto [b0, b1] = inside(b, lo, hi);
    const double n = static_cast<double>((a1 - a0) + (b1 - b0));
    if (n < 2) {
        return std::nullopt;
    }
    // The sum of squares a difference of `give_up_above` % allows (the offset can only lower it).
    const double limit =
        give_up_above && !remove_offset ? std::pow(*give_up_above * scale / 100, 2) * n : HUGE_VAL;
    double sum = 0, squares = 0;
    if (!add_differences(a, a0, a1, b, 1, sum, squares, limit) ||
        !add_differences(b, b0, b1, a, -1, sum, squares, limit)) {
        return std::sqrt(squares / n) * 100 / scale;
    }
    double mean_square = squares / n;
    if (remove_offset) {
        const double mean = sum / n;
        mean_square = std::max(0.0, mean_square - mean * mean);
    }
    return std::sqrt(mean_square) * 100 / scale;
}

} // namespace session
