#include "analysis/analysis.h"

namespace analysis {

// Placeholder until the comparison lands.
Comparison compare_curves(const measure::Curve&, const measure::Curve&) {
    Comparison comparison;
    comparison.note = "not available";
    return comparison;
}

} // namespace analysis
