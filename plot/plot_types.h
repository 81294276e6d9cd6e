#pragma once

// The words the plot's parts share: which curve, its points, and the factors it was drawn with.

#include <QPen>
#include <QString>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace plot {

using Points = std::vector<std::pair<double, double>>;

// Which curve of the plot: a stored one by its index in the store, a reference by its index
// among the references, or the one being measured.
struct CurveId {
    enum class Kind { stored, reference, live };
    Kind kind = Kind::stored;
    std::size_t index = 0;

    static CurveId stored(std::size_t j) { return {Kind::stored, j}; }
    static CurveId reference(std::size_t k) { return {Kind::reference, k}; }
    bool is_reference() const { return kind == Kind::reference; }
    auto operator<=>(const CurveId&) const = default;
};

// The points of a curve as they are drawn; never changed once made, so the plot's parts and the
// thread that draws the stored curves share them.
struct CurveData {
    std::vector<double> x, y;
    std::size_t size() const { return std::min(x.size(), y.size()); }
};
using SharedCurve = std::shared_ptr<const CurveData>;

// The factors a curve was multiplied by to be drawn (the screen's X and Y multipliers): the
// readout names its values with them and divides them out of a slope.
struct Scale {
    double x = 1;
    double y = 1;
    bool operator==(const Scale&) const = default;
};
using Scales = std::vector<Scale>; // by stored curve; missing ones are 1

// A curve as the plot draws it, for the screens and the tests to ask about.
struct DrawnCurve {
    CurveId curve;
    QString name;       // as the legend and the readout name it; empty for none
    QPen pen;           // its colour and dashes
    bool shown = true;  // false when hidden from its legend entry
    std::size_t points; // how many points it has, drawable or not
};

} // namespace plot
