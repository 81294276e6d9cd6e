#pragma once

// Shared by the sweeps: walking the half-open set-point range and collecting points.

#include "communication/errors.h"
#include "measure/curve.h"
#include "measure/sweep_link.h"

#include <string>
#include <utility>

namespace measure::detail {

// Refuses a step that is not positive: the range would never end. Sweeps call this before they
// send anything, so that the error leaves the board untouched.
inline void require_positive_step(int step) {
    if (step <= 0) {
        throw communication::ValidationError("Voltage step must be positive, not " + std::to_string(step));
    }
}

// Calls `point(v)` for v = start, start + step, ... below stop.
template <typename Point> void for_each_set_point(int start, int stop, int step, Point&& point) {
    require_positive_step(step);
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

// The same in the order the run on `ser` asks for: down from the last set-point to `start`.
template <typename Point>
void for_each_set_point(const communication::SerialLink& ser, int start, int stop, int step, Point&& point) {
    require_positive_step(step);
    if (sweep_direction(ser) != Direction::down) {
        for_each_set_point(start, stop, step, std::forward<Point>(point));
        return;
    }
    if (stop <= start) {
        return;
    }
    const long long last = start + (static_cast<long long>(stop) - start - 1) / step * step;
    for (long long v = last; v >= start; v -= step) {
        point(static_cast<int>(v));
    }
}

} // namespace measure::detail
