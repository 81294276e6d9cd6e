#pragma once

// Matched sets: pairs or quads of parts whose parameters, or curves, lie within a tolerance of
// each other, as many sets as the method finds, and no set left to make among the parts left
// over.

#include <cstddef>
#include <vector>

namespace session {

// Whether `a` and `b` lie within `percent` of each other: both of one sign, neither zero, and
// the larger in size at most `percent` % above the smaller. A set lies within when every two of
// its values do; for values in order that is its first and last.
bool within(double a, double b, double percent);

// The largest relative difference of a and b over the smaller's size, in %.
double spread_percent(double a, double b);

using Set = std::vector<std::size_t>; // indices of parts, in the order of their values

// Sets of `size` parts (2 or 4) whose values (each part's values by parameter, all of one
// length) lie within `percent` of each other, parameter by parameter.
//
// One parameter: the parts in order of their value, and from the lowest up each part with its
// next `size` - 1 neighbours when the first and last lie within. This makes as many sets as any
// choice could, and leaves no `size` parts over that lie within.
//
// Several parameters: parts with the fewest possible partners go first. A pair is such a part
// with, among its possible partners, the one that has the fewest itself (the closer on a tie);
// a quad, the first three of its possible partners, closest first, that lie within of each
// other and of it, or none, which leaves it over. No pair (quad) of parts left over lies within.
std::vector<Set> match_values(const std::vector<std::vector<double>>& values, double percent,
                              std::size_t size);

// Two parts that may go in one set, and how far apart they are (the closer goes first on a tie).
struct Partners {
    std::size_t a, b;
    double distance;
};

// The several-parameter method above over any relation: the pairs of `count` parts that may go
// together. Sets of `size` (2 or 4) in which every two parts are partners.
std::vector<Set> match_partners(std::size_t count, const std::vector<Partners>& partners, std::size_t size);

} // namespace session
