#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
        const double count = static_cast<double>(j - i);
        double mean = sum / count;
        if (!std::isfinite(mean)) {
            // Values near the largest double overflow their sum; each share of the mean does not.
            mean = 0;
            for (std::size_t k = i; k < j; ++k) {
                mean += points[k].y / count;
            }
        }
        merged.push_back({points[i].x, mean});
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
    const double y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    if (std::isfinite(y)) {
        return y;
    }
    // The difference of two values of opposite sign near the largest double overflows; a
    // weighted mean of them does not.
    const double t = (x - a.x) / (b.x - a.x);
    return a.y * (1 - t) + b.y * t;
}

} // namespace

Comparison compare_curves(const measure::Curve& measured, const measure::Curve& reference,
                          ConverterSteps steps) {
    Comparison result;
    result.steps = steps;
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

    // Every deviation within the common range, in the measured curve's order.
    const auto each_deviation = [&](auto&& take) {
        for (const Point& p : own) {
            if (p.x >= result.overlap_from && p.x <= result.overlap_to) {
                take(std::abs(p.y - at(ref, p.x)));
            }
        }
    };
    double max = 0;
    std::size_t count = 0;
    bool finite = true;
    each_deviation([&](double deviation) {
        finite = finite && std::isfinite(deviation);
        max = std::max(max, deviation);
        ++count;
    });
    if (count == 0) {
        result.note = "no measured point inside the common x range";
        return result;
    }
    // A deviation beyond the largest double, or none at all (NaN), is no number to judge by: the
    // curves cannot be compared, whatever the tolerance.
    if (!finite) {
        result.note = "the deviation is not a finite number";
        return result;
    }
    double sum_of_squares = 0;
    each_deviation([&](double deviation) { sum_of_squares += deviation * deviation; });
    double rms = std::sqrt(sum_of_squares / static_cast<double>(count));
    if (!std::isfinite(rms)) {
        // Squares of very large deviations overflow; scaled by the largest they do not.
        double scaled = 0;
        each_deviation([&](double deviation) { scaled += (deviation / max) * (deviation / max); });
        rms = max * std::sqrt(scaled / static_cast<double>(count));
    }
    result.max_deviation = max;
    result.rms_deviation = rms;

    double full_scale = 0;
    for (const Point& p : ref) {
        full_scale = std::max(full_scale, std::abs(p.y));
    }
    result.full_scale = full_scale;
    const auto percent = [full_scale](double value) {
        const double share = 100 * value / full_scale;
        return std::isfinite(share) ? share : 100 * (value / full_scale);
    };
    if (full_scale > 0 && std::isfinite(percent(max))) {
        result.max_percent = percent(max);
        result.rms_percent = percent(rms);
    } else if (full_scale > 0) {
        // A percentage beyond any number: the reference is as good as zero throughout.
        result.note = "the reference's full scale is too small to give the deviation as a share of it";
    } else {
        result.note = "the reference is zero throughout: no percentage of its full scale";
    }
    return result;
}

namespace {

// Decimals that show one step's first significant digit: 0.806 mV -> 1, 0.00806 mA -> 3.
int decimals_for(double step) {
    return std::clamp(-static_cast<int>(std::floor(std::log10(step))), 0, 12);
}

// Beyond this a number is written with an exponent: "1.1e+62", never sixty digits.
constexpr double LARGEST_FIXED = 1e9;

// A value to the place of `step`, or to `digits` significant digits where the step is not known
// or the value too large to write out.
std::string to_step(double value, double step, int digits = 3) {
    char text[64];
    if (step > 0 && std::isfinite(step) && std::abs(value) < LARGEST_FIXED) {
        // Never more than six significant digits, however fine the step: a percentage of a tiny
        // full scale would otherwise run to twelve decimals.
        const int places =
            value == 0 ? decimals_for(step)
                       : std::min(decimals_for(step),
                                  std::max(0, 5 - static_cast<int>(std::floor(std::log10(std::abs(value))))));
        std::snprintf(text, sizeof text, "%.*f", places, value);
    } else {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
    }
    return text;
}

std::string with_unit(std::string number, std::string_view unit) {
    return unit.empty() ? number : number + " " + std::string(unit);
}

std::string general_step(double step) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", step);
    return text;
}

std::string general(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

ComparisonText comparison_text(const Comparison& c, std::string_view reference, std::string_view y_unit,
                               std::string_view x_unit, std::optional<double> tolerance_percent) {
    ComparisonText out;
    const std::string tolerance = tolerance_percent ? general(*tolerance_percent) + " %" : "";
    // Without a deviation, or without its share of the reference's full scale, there is nothing
    // to hold against the tolerance: never a pass, and not out of tolerance either.
    const std::string cannot_judge = "; cannot be judged against the tolerance (" + tolerance + ")";
    if (!c.max_deviation) {
        out.text = "No comparison with reference " + std::string(reference) + ": " + c.note;
        out.warning = true;
        // Nothing to judge: not within the tolerance, but no deviation beyond it either.
        if (tolerance_percent) {
            out.text += cannot_judge;
            out.pass = false;
        }
        return out;
    }
    const double step = c.steps.y;
    // One step as a share of the reference's full scale.
    const double percent_step = step > 0 && c.full_scale > 0 ? 100.0 * step / c.full_scale : 0.0;
    auto deviation = [&](double value, const std::optional<double>& percent) {
        std::string text = with_unit(to_step(value, step), y_unit);
        if (percent) {
            text += " (" + to_step(*percent, percent_step) + " %)";
        }
        return text;
    };
    out.text = "Against reference " + std::string(reference) + ": max " +
               deviation(*c.max_deviation, c.max_percent) + ", RMS " +
               deviation(*c.rms_deviation, c.rms_percent) + " over " +
               with_unit(to_step(c.overlap_from, c.steps.x, 6) + " to " + to_step(c.overlap_to, c.steps.x, 6),
                         x_unit);
    if (!c.max_percent) {
        out.text += "; " + c.note;
    }
    // A deviation no larger than one converter step is one the readings cannot tell from none.
    const bool unresolved = step > 0 && *c.max_deviation <= step;
    const std::string resolution =
        "the readings' resolution (one step: " + with_unit(general_step(step), y_unit) + ")";
    if (!tolerance_percent) {
        if (unresolved) {
            out.text += "; within " + resolution;
        }
        return out;
    }
    if (c.max_percent && *c.max_percent <= *tolerance_percent) {
        out.text += "; within " + tolerance + (unresolved ? ", and within " + resolution : "");
        out.pass = true;
    } else if (unresolved) {
        out.text += "; within " + resolution + ", which is coarser than " + tolerance;
        out.pass = true;
    } else if (!c.max_percent) {
        out.text += cannot_judge;
        out.pass = false;
        out.warning = true;
    } else {
        out.text += "; OUT OF TOLERANCE (" + tolerance + ")";
        out.pass = false;
        out.warning = true;
    }
    return out;
}

} // namespace analysis
