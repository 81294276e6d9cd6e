#pragma once

// The uncertainty of an input that is not read off the curve — a calibration's constants — carried
// into the parameters: each input moved by its standard uncertainty, the curve formed again and its
// parameters read off again; how far each parameter moves is that input's share of its interval.

#include "analysis/analysis.h"

#include <vector>

namespace analysis {

// Widens every available parameter of `nominal` by the changes of the same parameter (same name)
// in `moved`, one list per input moved by its standard uncertainty, added in quadrature to its own
// uncertainty. A parameter that one of the moved curves does not give keeps its interval, with a
// note that the inputs' share could not be worked out.
void add_moved_in_quadrature(std::vector<Parameter>& nominal,
                             const std::vector<std::vector<Parameter>>& moved);

} // namespace analysis
