#pragma once

// What a curve command does besides the CSV and the plot: the JSON record (--report) and the
// comparison with a reference curve (--reference, --tolerance), both made by the run's work.

#include "cli/app.h"
#include "cli/options.h"
#include "measure/family.h"
#include "measure/measurements.h"
#include "record/record.h"
#include "work/work.h"

#include <optional>
#include <stop_token>
#include <string>

namespace cli {

struct CurveExtras {
    std::optional<std::string> report;              // record file, "-" for standard output
    std::optional<std::string> reference_path;      // as the user named it
    std::optional<record::LabelledCurve> reference; // the reference file's first curve
    std::optional<double> tolerance_percent;        // empty: compare without a verdict
};

// The options these add to every curve command, and their lines of --help.
inline constexpr const char* CURVE_EXTRA_OPTIONS[] = {"report", "reference", "tolerance"};
void print_curve_extras_help(std::ostream& out);

// Reads and checks the options, and reads the reference, before anything is sent to the board.
// std::invalid_argument with the whole message for a bad value, a report in a folder that does
// not exist, or a bad reference file: one that cannot be read, holds no curve, or whose first
// curve has no point with a finite x and y to compare with. files::Stopped when `stop` ends the
// reading of the reference.
CurveExtras read_curve_extras(const measure::Measurement& measurement, const Options& opts,
                              const std::stop_token& stop = {});

// The run's curves (as measured, the multipliers not applied) as the work both front ends keep: their
// settings, parameters and comparison with the reference, under the tolerance.
work::Work run_work(const measure::Measurement& measurement, const work::RunSettings& run,
                    const std::vector<measure::LabelledCurve>& curves, const CurveExtras& extras);

// After a run whose curves were written, a run that ended or a family stopped
// part-way: the record, then the comparison of the first curve with the reference.
// EXIT_OUTPUT_FAILED when the record cannot be written, EXIT_OUT_OF_TOLERANCE when the curve
// deviates by more than the tolerance, EXIT_CANNOT_COMPARE when it cannot be judged against it
// (work::Verdict::CannotCompare), otherwise EXIT_OK.
int finish_curve_extras(Environment& env, const measure::Measurement& measurement,
                        const work::RunSettings& run, const std::vector<measure::LabelledCurve>& curves,
                        const CurveExtras& extras);

// Writes `content` to `path` ("-": standard output); EXIT_OUTPUT_FAILED with one line on error,
// the stop's status when a stop request ended the wait for a FIFO or standard output.
int write_report_file(Environment& env, const std::string& path, const std::string& content);

} // namespace cli
