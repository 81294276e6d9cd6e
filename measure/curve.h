#pragma once

#include <functional>
#include <vector>

namespace measure {

// Two equal-length sequences; point k of both belongs to the k-th set-point of the sweep.
struct Curve {
    std::vector<double> x;
    std::vector<double> y;
};

// Called once per measured point, as it is measured (live drawing, progress).
using PointSink = std::function<void(double x, double y)>;

} // namespace measure
