#pragma once

// Matched sets: pairs or quads of parts whose parameters, or curves, lie within a tolerance of
// each other, made in one sweep over the parts in order, and no set left to make among the
// parts left over.

#include <cstddef>
#include <functional>
#include <vector>

namespace session {

// Whether `a` and `b` lie within `percent` of each other: both of one sign, neither zero, and
// the larger in size at most `percent` % above the smaller. A set lies within when every two of
// its values do; for values in order that is its first and last.
bool within(double a, double b, double percent);

// The difference of a and b over the smaller's size, in %.
double spread_percent(double a, double b);

using Set = std::vector<std::size_t>; // indices of parts, in the sweep's order

// Sets of `size` (2 or 4) parts in which every two are `partners`, made in one sweep over the
// parts in `order`: each part not yet in a set takes, from the free parts after it, the first
// that is its partner (a quad: the three partners of it and of each other that come soonest),
// looking no further than the first part `reach` says is too far. `reach(a, b)` must stay false
// along the order once it is (what is out of reach is no partner). No set can be made of the
// parts left over: each had every set open to it looked at in its turn.
std::vector<Set> sweep_sets(const std::vector<std::size_t>& order, std::size_t size,
                            const std::function<bool(std::size_t, std::size_t)>& reach,
                            const std::function<bool(std::size_t, std::size_t)>& partners);

// Sets of `size` parts whose values (each part's values by parameter, all of one length) lie
// within `percent` of each other, parameter by parameter: the sweep in order of the first
// parameter. With one parameter this is the parts in order and each with its next neighbours
// where they lie within, which makes as many sets as any choice could.
std::vector<Set> match_values(const std::vector<std::vector<double>>& values, double percent,
                              std::size_t size);

} // namespace session
