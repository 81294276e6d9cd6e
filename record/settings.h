#pragma once

// Between a run's form and board settings and the record's "settings" object, both ways, so
// that a saved run can be analysed and its form filled in again.

#include "measure/measurements.h"
#include "measure/run.h"
#include "record/record.h"

namespace record {

// The measurement's own fields by key (a choice by its name, e.g. "U_0"), "average",
// "x_multiplier" and "y_multiplier" when the measurement has curves, "clock" (the divider) and
// "buffer".
Settings settings_of(const measure::Measurement& measurement, const measure::FormValues& values,
                     const measure::BoardSettings& board);

// The form values a record was measured with, as far as its settings hold them; a setting that
// is missing or of the wrong kind is left out, so the caller keeps its own default.
measure::FormValues form_values_of(const measure::Measurement& measurement, const Record& record);

// What the analysis needs to know of how the record's curves were measured.
analysis::CurveContext curve_context(const Record& record);

} // namespace record
