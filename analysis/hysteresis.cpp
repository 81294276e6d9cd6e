#include "analysis/hysteresis.h"

#include "analysis/fit.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace analysis {
namespace {

using Points = std::vector<std::pair<double, double>>;

// The finite points as (key, value), sorted by key.
Points sorted(const std::vector<double>& keys, const std::vector<double>& values) {
    Points points;
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
        if (std::isfinite(keys[i]) && std::isfinite(values[i])) {
            points.emplace_back(keys[i], values[i]);
        }
    }
    std::ranges::sort(points);
    return points;
}

// The value at `key` read linearly between the two points around it; empty outside them.
std::optional<double> between(const Points& points, double key) {
    if (points.size() < 2 || key < points.front().first || key > points.back().first) {
        return std::nullopt;
    }
    auto above = std::ranges::lower_bound(points, key, {}, &std::pair<double, double>::first);
    if (above == points.begin()) {
        return above->second;
    }
    const auto below = std::prev(above);
    if (above == points.end() || above->first == below->first) {
        return below->second;
    }
    const double t = (key - below->first) / (above->first - below->first);
    return below->second + t * (above->second - below->second);
}

// Differences are averaged over this many neighbouring points, so that one reading's noise (a
// code of current is a large step of voltage where the curve is flat) is not taken for hysteresis.
constexpr std::size_t NEIGHBOURS = 5;
// Only keys above this share of the up curve's range count: below it a curve is flat in its key,
// and the other axis there is noise.
constexpr double LOWEST_SHARE = 0.1;

// The largest |value_down - value_up| at one key, averaged over neighbouring points, and the key.
std::optional<std::pair<double, double>> largest(const Points& up, const Points& down) {
    if (up.size() < 2) {
        return std::nullopt;
    }
    const double lowest = up.front().first + LOWEST_SHARE * (up.back().first - up.front().first);
    std::vector<std::pair<double, double>> differences; // (signed difference, key)
    for (const auto& [key, value] : down) {
        if (key < lowest) {
            continue;
        }
        if (const auto other = between(up, key)) {
            differences.emplace_back(value - *other, key);
        }
    }
    if (differences.empty()) {
        return std::nullopt;
    }
    const std::size_t width = std::min(NEIGHBOURS, differences.size());
    std::optional<std::pair<double, double>> worst;
    for (std::size_t i = 0; i + width <= differences.size(); ++i) {
        double sum = 0;
        for (std::size_t k = i; k < i + width; ++k) {
            sum += differences[k].first;
        }
        const double mean = std::abs(sum / static_cast<double>(width));
        if (!worst || mean > worst->first) {
            worst = std::pair{mean, differences[i + width / 2].second};
        }
    }
    return worst;
}

} // namespace

std::optional<Hysteresis> hysteresis(const measure::Curve& up, const measure::Curve& down) {
    const auto in_y = largest(sorted(up.x, up.y), sorted(down.x, down.y));
    const auto in_x = largest(sorted(up.y, up.x), sorted(down.y, down.x));
    if (!in_y || !in_x) {
        return std::nullopt;
    }
    return Hysteresis{in_y->first, in_y->second, in_x->first, in_x->second};
}

std::string hysteresis_text(const std::optional<Hysteresis>& h, std::string_view x_unit,
                            std::string_view y_unit) {
    const std::string head = "Hysteresis (largest difference between the up and down sweeps): ";
    if (!h) {
        return head + "cannot be stated, the curves do not overlap";
    }
    const std::string x(x_unit), y(y_unit);
    return head + detail::number(h->dy) + " " + y + " in y at " + detail::number(h->at_x) + " " + x + ", " +
           detail::number(h->dx) + " " + x + " in x at " + detail::number(h->at_y) + " " + y;
}

} // namespace analysis
