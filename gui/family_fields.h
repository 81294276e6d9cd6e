#pragma once

// What a family of curves adds to a screen's form, from the measurement's own description: the
// count and step fields with their starting texts, and the checks of every curve before a run,
// worded as the form speaks ("curve 6 would be at 3500 mV (at most 3300)").

#include "measure/measurements.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace gui {

// The count and the step, in form order, with the texts they start with; none for a measurement
// without a family.
std::vector<std::pair<const measure::FieldInfo*, QString>>
family_fields(const measure::Measurement& measurement);

// How the form asks for a family's values.
struct FamilyAsked {
    std::vector<double> stepped;
    bool listed = false; // typed as a list or range in the stepped field: no count, no step
};

// Why the family as asked cannot be measured, or empty. The count comes first (when it was
// read), then the first curve outside the stepped field's range, blamed on the field whose text
// put it there (`step_label`, or `stepped_label` for a list), then the measurement's rules for
// each curve; `broken` words a broken rule as the form explains any other.
QString family_refusal(const measure::Measurement& measurement, const measure::FormValues& values,
                       const FamilyAsked& asked, const QString& stepped_label, const QString& step_label,
                       const std::function<QString(const measure::Rule&)>& broken);

// "0,02" or "2,5" in the stepped field: two numbers with a comma and no space between them read
// as well as one number with a decimal comma. Says how to write either, or is empty for any other
// text. (The command line, where a comma only ever separates, reads them as lists.)
QString decimal_comma_hint(const QString& text);

// Whether a text typed in the stepped field is a list or a range rather than one value.
bool lists_values(const QString& text);

} // namespace gui
