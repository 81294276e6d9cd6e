#pragma once

// What a family of curves adds to a screen's form, from the measurement's own description: the
// count and step fields with their starting texts, and the checks of every curve before a run.

#include "measure/measurements.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace gui {

// The count and the step, in form order, with the texts they start with; none for a measurement
// without a family.
std::vector<std::pair<const measure::FieldSpec*, QString>>
family_fields(const measure::Measurement& measurement);

// Why the family as typed cannot be measured, or empty. The family's own rules (how many curves,
// the last curve) come first, then the measurement's rules for each curve; `broken` words a
// broken rule as the form explains any other.
QString family_refusal(const measure::Measurement& measurement, const measure::FormValues& values,
                       const std::function<QString(const measure::Rule&)>& broken);

} // namespace gui
