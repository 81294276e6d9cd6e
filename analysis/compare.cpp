#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>

namespace analysis {
namespace {

struct Point {
    double x, y;
};

// The reference as a function of x. Sweeps may be stored in any order (a sweep measured downward,
// a custom sweep whose x is itself a reading), so its points are taken in order of x; points that
// share an x, as a reading that did not move, are averaged. Points that are not finite carry no
// shape and are left out.
std::vector<Point> as_function(const measure::Curve& curve) {
    std::vector<Point> points;
    for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
        if (std::isfinite(curve.x[i]) && std::isfinite(curve.y[i])) {
            points.push_back({curve.x[i], curve.y[i]});
        }
    }
    std::stable_sort(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x; });
    std::vector<Point> merged;
    for (std::size_t i = 0; i < points.size();) {
        std::size_t j = i;
        double sum = 0;
        for (; j < points.size() && points[j].x == points[i].x; ++j) {
            sum += points[j].y;
        }
        merged.push_back({points[i].x, sum / static_cast<double>(j - i)});
        i = j;
    }
    return merged;
}

// Linear interpolation; `x` lies within the first and last point.
double at(const std::vector<Point>& f, double x) {
    const auto after = std::upper_bound(f.begin(), f.end(), x, [](double v, Point p) { return v < p.x; });
    if (after == f.end()) {
        return f.back().y;
    }
    const Point b = *after, a = *(after - 1);
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

} // namespace

Comparison compare_curves(const measure::Curve& measured, const measure::Curve& reference) {
    Comparison result;
    const std::vector<Point> ref = as_function(reference);
    if (ref.empty()) {
        result.note = "the reference has no points";
        return result;
    }
    // The measured curve is taken the same way, so that a curve compared with itself deviates by
    // nothing even where a reading did not move between two set-points.
    const std::vector<Point> own = as_function(measured);
    if (!own.empty()) {
        result.overlap_from = std::max(own.front().x, ref.front().x);
        result.overlap_to = std::min(own.back().x, ref.back().x);
    }
    if (own.empty() || !(result.overlap_from <= result.overlap_to)) {
        result.overlap_from = result.overlap_to = 0;
        result.note = "no common x range";
        return result;
    }

    double max = 0, sum_of_squares = 0;
    std::size_t count = 0;
    for (const Point& p : own) {
        if (p.x >= result.overlap_from && p.x <= result.overlap_to) {
            const double deviation = std::abs(p.y - at(ref, p.x));
            max = std::max(max, deviation);
            sum_of_squares += deviation * deviation;
            ++count;
        }
    }
    if (count == 0) {
        result.note = "no measured point inside the common x range";
        return result;
    }
    result.max_deviation = max;
    result.rms_deviation = std::sqrt(sum_of_squares / static_cast<double>(count));

    double full_scale = 0;
    for (const Point& p : ref) {
        full_scale = std::max(full_scale, std::abs(p.y));
    }
    if (full_scale > 0) {
        result.max_percent = 100 * max / full_scale;
        result.rms_percent = 100 * *result.rms_deviation / full_scale;
    } else {
        result.note = "the reference is zero throughout: no percentage of its full scale";
    }
    return result;
}

} // namespace analysis
