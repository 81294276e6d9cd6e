#pragma once

// How far apart two parts' curves are: the RMS difference over the x range both cover, in % of
// the larger of their full scales. Each curve is sampled at one grid of x values shared by the
// session's curves, so that the difference weighs the range evenly however densely either curve
// was measured, and so that the parts can be sorted by a figure that bounds it.

#include "measure/curve.h"
#include "session/match.h"

#include <optional>
#include <vector>

namespace session {

// Points of the grid across the x range the curves span together.
inline constexpr std::size_t GRID_POINTS = 256;

struct Grid {
    double from = 0, to = 0;
    double x(std::size_t i) const;
};
// The x range `curves` span together (their finite points).
Grid grid_spanning(const std::vector<const measure::Curve*>& curves);

// A curve at the grid's x values: straight lines between its points (in order of x, points
// sharing an x averaged), NaN beyond its own range; its full scale is its largest |y|.
struct SampledCurve {
    std::vector<double> y;
    double full_scale = 0;
};
SampledCurve sample(const measure::Curve& curve, const Grid& grid);

// The RMS of the difference of `a` and `b` at the grid points both cover, in % of the larger
// full scale. With `remove_offset` their mean difference is taken off first, so curves of one
// shape that stand apart by a constant count as close. Empty when they share fewer than two
// grid points, or have no full scale. `give_up_above`: once the difference is sure to exceed
// it, the summing stops and a value above it is returned.
std::optional<double> rms_difference_percent(const SampledCurve& a, const SampledCurve& b, bool remove_offset,
                                             std::optional<double> give_up_above = std::nullopt);

// Sets of `size` parts whose curves (each part's curves in order, a family's every one) are all
// within `percent` of each other, curve by curve: the sweep of match.h in order of a figure of
// each part's first curve over the grid points every part covers — its RMS, or with
// `remove_offset` its standard deviation — whose difference, times the share of those points
// among all, bounds the difference of two parts' curves from below; so the sweep looks no
// further than where that bound passes `percent`.
std::vector<Set> match_curves(const std::vector<std::vector<SampledCurve>>& parts, double percent,
                              bool remove_offset, std::size_t size);

// The largest difference of any curve of `a` from the same curve of `b`; empty when a pair of
// curves has nothing to compare, or the parts have different numbers of curves.
std::optional<double> curves_apart(const std::vector<SampledCurve>& a, const std::vector<SampledCurve>& b,
                                   bool remove_offset, std::optional<double> give_up_above = std::nullopt);

} // namespace session
