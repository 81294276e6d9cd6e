#pragma once

// A board's calibration file: versioned JSON ("vantrel-calibration", format version 1, described
// in docs/record-format.md) with the board's identity, the date of its last step, each step's raw
// readings and the constants worked out from them with their uncertainties. The readings are what
// counts: the constants are worked out again from them whenever the file is read, so a file can be
// re-worked with better mathematics and never disagrees with itself. Also where a board's own file
// lives, and how a calibration that was applied is kept in a curve's settings.

#include "files/errors.h"
#include "measure/calibration.h"
#include "record/record.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace record {

inline constexpr std::string_view CALIBRATION_FORMAT_NAME = "vantrel-calibration";
inline constexpr int CALIBRATION_FORMAT_VERSION = 1;

// The resistor's tolerance taken when none is given: the usual ±1 % part.
inline constexpr double DEFAULT_TOLERANCE_PERCENT = 1.0;

// One step as measured.
struct CalibrationStepRecord {
    measure::CalibrationStep step = measure::CalibrationStep::open;
    measure::Readings readings;   // a VA sweep: A0 and A1 at each set-point
    std::string date;             // when it was measured, UTC
    double ohms = 0;              // the resistor step's resistor
    double tolerance_percent = 0; // and its tolerance (a ± limit)
};

// Who the board is, as communication::board_key found it: the key its file is named by, and the
// port, stable name and serial number the system gave (empty when not known).
struct BoardRecord {
    std::string key;
    std::string port = {};
    std::string stable_name = {};
    std::string serial_number = {};
};

struct CalibrationFile {
    BoardRecord board;
    std::string date = {}; // when its last step was measured, UTC
    std::vector<CalibrationStepRecord> steps = {};
};

// The step `step` of the file; nullptr when it has none.
const CalibrationStepRecord* find_step(const CalibrationFile& file, measure::CalibrationStep step);

// Puts `step` into the file, in place of an earlier reading of the same step, and dates the file
// by it.
void add_step(CalibrationFile& file, CalibrationStepRecord step);

// The steps the file does not have yet, in the order they are measured.
std::vector<measure::CalibrationStep> missing_steps(const CalibrationFile& file);

// What the steps so far tell: nothing without the open step; A0 from it alone; A1 too once the
// shorted step is in; the sense resistance once the resistor step is in as well (the resistor's
// tolerance, taken as the bound of an even spread, joins its uncertainty). std::invalid_argument,
// saying which step, when a step's readings cannot be worked out.
struct WorkedOut {
    std::optional<measure::Calibration> calibration; // empty without the open step
    bool a1 = false;                                 // A1's offset and gain are known
};
WorkedOut work_out(const CalibrationFile& file);

// The calibration to apply to readings: the converters' corrections once the open and shorted
// steps are in (and the sense resistance with the resistor step); empty before.
std::optional<measure::Calibration> usable_calibration(const CalibrationFile& file);

// The document, ending in a line break, with the constants worked out so far.
std::string write_calibration(const CalibrationFile& file);

// Parses a calibration file, strictly: ReadError in one line for anything that is not a whole,
// well-typed calibration of this program (another format, a newer version, a step twice, readings
// that are no VA sweep, codes out of range, a resistor that is not above 0 ohm, steps whose readings
// do not work out).
CalibrationFile read_calibration(std::string_view bytes);

// The file at `path`, read and parsed; ReadError names the file. files::Stopped once `stop` ends a
// wait for it.
CalibrationFile load_calibration(const std::string& path, const std::stop_token& stop = {});

// Where the user's calibrations live: $XDG_DATA_HOME/vantrel/calibrations, or
// ~/.local/share/vantrel/calibrations when XDG_DATA_HOME is unset or not absolute. Empty when
// neither is known.
std::string calibrations_folder();
// A board key as a file name: letters, digits, '.', '-' and '_' kept, every other byte as "_xx"
// (its hex), so two keys never share a name and none leaves the folder.
std::string file_safe(std::string_view key);
// The board's own calibration file: <calibrations_folder()>/<file_safe(key)>.json.
std::string default_calibration_path(std::string_view board_key);

// A calibration applied to a curve, as its settings keep it: the file it came from, the file's
// date, and the constants (those that apply to the curve's measurement).
struct AppliedCalibration {
    std::string path;
    std::string date;
    measure::Calibration constants;
};
// Puts it into `settings` ("calibration", "calibration-date", "calibration-a0-offset" with
// "calibration-a0-offset-uncertainty", ... "calibration-sense-ohms"), in place of any before.
void put_calibration(Settings& settings, const AppliedCalibration& applied);
// Takes every calibration setting out of `settings`.
void drop_calibration(Settings& settings);
// The calibration the settings say was applied; empty when none was, or when its constants are
// missing or no finite numbers (a gain of 0 included).
std::optional<AppliedCalibration> calibration_in(const Settings& settings);

// Whole days from `date` ("YYYY-MM-DDThh:mm:ssZ") to `now` (the same form); empty when either is
// not such a date.
std::optional<long> days_between(std::string_view date, std::string_view now);

} // namespace record
