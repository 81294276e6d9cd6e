#pragma once

// Range rules made from the fields they are about: each states itself with the fields' public
// names, so that the text a refusal quotes is the option the user typed.

#include "measure/form.h"

#include <string>

namespace measure::rules {

// A bound as a rule states it: "3300", "0", "0.5".
std::string bound_text(double value);

// lo <= f <= hi
Rule within(const FieldInfo& f, double lo, double hi);
// lo < f < hi
Rule strictly_within(const FieldInfo& f, double lo, double hi);
// f > lo
Rule above(const FieldInfo& f, double lo);
// f >= lo
Rule at_least(const FieldInfo& f, double lo);
// f != value
Rule other_than(const FieldInfo& f, double value);
// low < high (or <=), about `high`
Rule ordered(const FieldInfo& low, const FieldInfo& high, bool strict);
// low < high <= most (or low <= high <= most), about `high`
Rule ordered_within(const FieldInfo& low, const FieldInfo& high, double most, bool strict);
// 0 < step <= stop - start (or < stop - start), about `step`
Rule step_within_span(const FieldInfo& step, const FieldInfo& start, const FieldInfo& stop, bool strict);

} // namespace measure::rules
