#pragma once

// `vantrel-cli calibrate open|short|resistor OHMS`: one step of a board's calibration measured and
// added to its file, and what the steps so far work out printed. And --calibration FILE on the
// curve commands and analyse: the calibration applied to the readings before they are converted,
// the board's own file found by its key when the option is not given.

#include "cli/app.h"
#include "cli/options.h"
#include "communication/ports.h"
#include "measure/measurements.h"
#include "record/calibration.h"
#include "work/work.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

inline constexpr const char* CALIBRATION_OPTION = "calibration";

// `args` are what follows "calibrate" on the command line.
int calibrate(Environment& env, const std::vector<std::string>& args);

// The --calibration line of a curve command's help.
void print_calibration_help(std::ostream& out);

// The key the board on `port` is kept under (communication::board_key); the simulated ports are
// one board, sim::SIMULATED_BOARD_KEY.
std::string board_key_of(const std::string& port, const communication::PortInfo& board, bool simulated);

// The calibration a run of `m` on the board `key` applies: --calibration FILE, else the board's own
// file when there is one. Says on standard error once when there is none (only when the user gave
// --calibration or has a calibrations folder: has calibrated some board) and when it is older than
// 180 days. InvalidInput when the file given cannot be used. Empty for a measurement a calibration
// does not correct.
std::optional<record::AppliedCalibration> calibration_for_run(Environment& env, const measure::Measurement& m,
                                                              const Options& opts, const std::string& key);

// The curves of a run corrected by `calibration`: curve k of a family formed with the family's k-th
// value.
void calibrate_curves(const measure::Measurement& m, const measure::FormValues& values,
                      const std::vector<double>& stepped, std::vector<measure::LabelledCurve>& curves,
                      const measure::Calibration& calibration);

// --calibration FILE for analyse, read before any curve is; empty without the option.
// InvalidInput when the file cannot be used.
std::optional<record::AppliedCalibration> analyse_calibration(Environment& env, const Options& opts);

// Forms `work`'s curves anew from their readings with `calibration`; the reason when it cannot:
// curves that keep no readings (a CSV file's), or a measurement a calibration does not correct.
std::optional<std::string> apply_analyse_calibration(work::Work& work,
                                                     const record::AppliedCalibration& calibration);

} // namespace cli
