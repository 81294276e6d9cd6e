#pragma once

// Numbers as both front ends show a session's values.

#include <string>

namespace session {

// A value to the place its uncertainty allows (the uncertainty's second significant digit; four
// significant digits where none is known), no finer than 10^finest_place (0 for values that are
// whole numbers, as beta is): "301", "584.33", "2.49e-09".
std::string shown_number(double value, double uncertainty, int finest_place = -99);
// A share in %, to two significant digits: "0.33", "12".
std::string shown_percent(double percent);

} // namespace session
