#pragma once

// Shared by the sweeps: walking the half-open set-point range and collecting points.

#include "communication/errors.h"
#include "measure/curve.h"

#include <string>

namespace measure::detail {

// Calls `point(v)` for v = start, start + step, ... below stop. A step that is not positive
// would never end, so it is refused before anything is sent.
template <typename Point> void for_each_set_point(int start, int stop, int step, Point&& point) {
    if (step <= 0) {
        throw communication::ValidationError("Voltage step must be positive, not " + std::to_string(step));
    }
    for (long long v = start; v < stop; v += step) {
        point(static_cast<int>(v));
    }
}

inline void add_point(Curve& curve, double x, double y, const PointSink& on_point) {
    curve.x.push_back(x);
    curve.y.push_back(y);
    if (on_point) {
        on_point(x, y);
    }
}

} // namespace measure::detail
