#pragma once

// How far apart two parts' curves are: the RMS difference over the x range both cover, in % of
// the larger of their full scales.

#include "measure/curve.h"

#include <optional>
#include <vector>

namespace session {

// A curve ready to be compared: its finite points in order of x, points sharing an x averaged,
// and its full scale (largest |y|).
struct PreparedCurve {
    std::vector<double> x, y;
    double full_scale = 0;
};
PreparedCurve prepare(const measure::Curve& curve);

// The RMS of the difference of `a` and `b` over the x range both cover, each curve's points in
// that range against the other curve there (straight lines between its points), in % of the
// larger full scale. With `remove_offset` the mean difference is taken off first, so curves of
// one shape that stand apart by a constant count as close. Empty when they share no range, or
// have no full scale. `give_up_above`: once the difference is sure to exceed it, the
// computation stops and returns a value above it (without the offset taken off).
std::optional<double> rms_difference_percent(const PreparedCurve& a, const PreparedCurve& b,
                                             bool remove_offset,
                                             std::optional<double> give_up_above = std::nullopt);

} // namespace session
