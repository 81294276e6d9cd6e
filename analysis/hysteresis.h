#pragma once

// The difference between a sweep up and the same sweep down: what a part that warms as it is
// measured (or a DAC that lags its set-points) leaves between the two curves.

#include "measure/curve.h"

#include <optional>
#include <string>
#include <string_view>

namespace analysis {

struct Hysteresis {
    double dy = 0;   // the largest |y_down - y_up| at one x, in y's unit
    double at_x = 0; // where
    double dx = 0;   // the largest |x_down - x_up| at one y, in x's unit
    double at_y = 0; // where
};

// Compares the down curve's points with the up curve, read between its points where they overlap,
// each difference averaged with its neighbours' (five points) and only where the other axis is
// above a tenth of its range (below, a curve is flat and the difference is its noise). Empty when
// the curves do not overlap there.
std::optional<Hysteresis> hysteresis(const measure::Curve& up, const measure::Curve& down);

// "Hysteresis (largest difference between the up and down sweeps): 3.21 mA in y at 712 mV, 12.4 mV
// in x at 18.0 mA", or that it cannot be stated.
std::string hysteresis_text(const std::optional<Hysteresis>& h, std::string_view x_unit,
                            std::string_view y_unit);

} // namespace analysis
