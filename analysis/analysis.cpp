#include "analysis/analysis.h"

namespace analysis {

// Placeholder until the extraction lands: nothing is claimed.
std::vector<Parameter> extract_parameters(const measure::Curve&, const CurveContext&, int) {
    return {};
}

} // namespace analysis
