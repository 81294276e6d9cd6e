#pragma once

// What a finished run adds to a session, made from what both front ends already have: the run's
// work (its record, each curve's parameters as the analysis read them, the comparison with the
// reference) or its single value.

#include "measure/measurements.h"
#include "record/record.h"
#include "session/session.h"
#include "work/work.h"

#include <optional>
#include <string>

namespace session {

// The settings a session's parts share: the run's settings by public name, as a record's curve
// keeps them, without the simulated board's noise seed (each part may have its own); a family's
// stepped setting as the list of its values ("0.01,0.02,0.04"); the reference's file name and
// the tolerance of the verdicts, where there are any.
record::Settings session_settings(const measure::Measurement& measurement, const work::RunSettings& run,
                                  const std::optional<std::string>& reference,
                                  const std::optional<double>& tolerance);

// The part a run of curves adds: the work's record whole, the parameters of each of its curves
// (a family's curve k named "NAME@k"), and the verdict of its first curve.
NewPart part_of_work(const work::Work& work, const std::string& id);

// The part a single-point run adds: beta or h11 with its uncertainty from the readings, or not
// available, with the reason, where the readings cannot state it.
NewPart part_of_result(const measure::Result& result, const work::RunSettings& run, const std::string& id);

// "pass", "fail", "cannot compare"; empty for none.
std::optional<std::string> verdict_text(work::Verdict verdict);

} // namespace session
