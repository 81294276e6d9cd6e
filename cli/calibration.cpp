/*
 * Takes calibration steps from a board, keeps them in a file, and turns that file into a
 * correction for measured or saved curves. The calibrate command checks its arguments, settles on
 * a file and confirms it can be written, runs one sweep, merges the step into a copy of the file's
 * contents, and saves only after the whole calibration works out. The other entry points read such
 * a file: calibration_for_run finds what applies to a live run, calibrate_curves forms the curves
 * anew with it, and the two analyse functions do the same for saved curves whose readings were
 * kept. A board key links a board to its default file.
 */
#include "cli/calibration.h"

#include "analysis/analysis.h"
#include "cli/link_options.h"
#include "cli/output.h"
#include "files/errors.h"
#include "files/numbers.h"
#include "files/output_file.h"
#include "files/text.h"
#include "measure/calibration.h"
#include "measure/run.h"
#include "record/record.h"
#include "sim/sim.h"
#include "work/work.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

namespace cli {
namespace {

// A calibration older than this is said to be old at every run.
constexpr long OLD_AFTER_DAYS = 180;

// Printed in two cases: the board has no file of its own, or a file was read but yields no usable
// calibration yet.
const char* const NO_CALIBRATION =
    "no calibration for this board (vantrel-cli calibrate open|short|resistor OHMS makes one)";

// A number as typed: "1000", "0.1".
std::string plain(double value) {
    // Without a format, to_chars writes the shortest text that reads back as the same double, so
    // 0.1 stays "0.1". That text is far shorter than 64 characters, which is why only the end
    // pointer is used. Nothing ends the buffer with a zero, so the string is built from the two
    // pointers.
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void print_help(std::ostream& out) {
    out << "Usage: vantrel-cli calibrate open|short|resistor OHMS --port PORT [--tolerance PCT]\n"
           "                             [--calibration FILE] [options]\n\n"
           "Measures one step of the board's calibration with a sweep of the VA socket from "
        << measure::CALIBRATION_START_MV << " to " << measure::CALIBRATION_STOP_MV
        << " mV,\n"
           "adds it to the calibration file (an earlier reading of the same step is replaced) and\n"
           "prints what the steps so far work out: each ADC channel's offset and gain, and the sense\n"
           "resistance, with their uncertainties.\n\n"
           "Steps:\n"
           "  open                   nothing in the socket\n"
           "  short                  the socket shorted\n"
           "  resistor OHMS          a resistor of OHMS in the socket\n\n"
           "Options:\n"
           "  --tolerance PCT        the resistor's tolerance in percent (default "
        << plain(record::DEFAULT_TOLERANCE_PERCENT)
        << "); it joins the\n"
           "                         sense resistance's uncertainty\n"
           "  --calibration FILE     the calibration file (default: the board's own, in\n"
           "                         $XDG_DATA_HOME/vantrel/calibrations)\n"
           "  --port PORT            serial port, e.g. /dev/ttyUSB0 or COM3 (sim:... with --simulate)\n"
           "  --average N            conversions averaged per reading, 1 to 255 (default "
        << measure::DEFAULT_AVERAGE
        << ")\n\n"
           "The simulated boards (--simulate: sim:open, sim:short, sim:resistor:OHMS) take --seed, --paced\n"
           "and the knobs of the curve commands.\n";
}

// Empty when the text is not entirely one finite number. "10k" stops at the k and is refused, as
// are an empty text and a leading space or plus sign; the decimal point is a dot in every locale.
// from_chars accepts "inf" and "nan", hence the separate finiteness test. Signs and ranges are
// left to the caller.
std::optional<double> parse_number(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The board's own file, its folder made when it is not there yet.
std::string own_file(const std::string& key) {
    const std::string path = record::default_calibration_path(key);
    if (path.empty()) {
        throw InvalidInput(
            "neither XDG_DATA_HOME nor HOME says where the calibrations live: give --calibration FILE");
    }
    return path;
}

// A file that cannot be read is reported as invalid input, like a bad option value. Other
// exceptions pass through unchanged.
record::CalibrationFile read_given(const std::string& path, const std::stop_token& stop) {
    try {
        return record::load_calibration(path, stop);
    } catch (const files::ReadError& error) {
        throw InvalidInput(error.what());
    }
}

} // namespace

// The key names the board's default calibration file, so saving and looking up must derive it the
// same way. Simulated boards all share one key, whatever their port.
std::string board_key_of(const std::string& port, const communication::PortInfo& board, bool simulated) {
    if (simulated) {
        return sim::SIMULATED_BOARD_KEY;
    }
    // Worked on as a copy: when the port's description carries no name, the port as typed stands
    // in, so the identity still has one.
    communication::PortInfo info = board;
    if (info.name.empty()) {
        info.name = port;
    }
    return communication::board_key(communication::identity_of(info));
}

void print_calibration_help(std::ostream& out) {
    out << "  --calibration FILE     correct the readings by this calibration (default: the board's own,\n"
           "                         made by vantrel-cli calibrate, when there is one)\n";
}

int calibrate(Environment& env, const std::vector<std::string>& args) {
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
        print_help(env.out);
        return EXIT_OK;
    }
    // Words before the first argument starting with "--" are the step and its value; the rest are
    // options. "resistor 1000 --port X" gives the words resistor and 1000. A value such as "-5"
    // has a single dash, so it stays a word and is refused later by the range test on OHMS.
    const auto first_option =
        std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--", 0) == 0; });
    const std::vector<std::string> words(args.begin(), first_option);
    std::set<std::string> valued{"port", CALIBRATION_OPTION, "tolerance", "average", "seed"};
    valued.insert(std::begin(LINK_OPTIONS), std::end(LINK_OPTIONS));
    const Options opts(std::vector<std::string>(first_option, args.end()), valued,
                       {"simulate", "paced", "help"});
    if (opts.flag("help")) {
        print_help(env.out);
        return EXIT_OK;
    }
    if (words.empty()) {
        throw UsageError("calibrate needs its step: open, short or resistor OHMS");
    }
    const auto step = measure::step_named(words.front());
    if (!step) {
        throw UsageError("calibrate '" + shown(words.front()) +
                         "': the steps are open, short and resistor OHMS");
    }
    const bool resistor = *step == measure::CalibrationStep::resistor;
    // Besides refusing extra words, this guarantees that words[1] exists when the resistor's value
    // is read below.
    if (words.size() != (resistor ? 2U : 1U)) {
        throw UsageError(resistor ? "calibrate resistor needs the resistor's OHMS, and nothing more"
                                  : "calibrate " + words.front() + " takes no more words");
    }
    record::CalibrationStepRecord measured;
    measured.step = *step;
    if (resistor) {
        const auto ohms = parse_number(words[1]);
        if (!ohms || !(*ohms > 0)) {
            throw InvalidInput("OHMS '" + shown(words[1]) + "' is not a number of ohms above 0");
        }
        measured.ohms = *ohms;
        measured.tolerance_percent = record::DEFAULT_TOLERANCE_PERCENT;
        if (const auto text = opts.value("tolerance")) {
            const auto percent = parse_number(*text);
            // 0 is accepted, for a resistor taken as exact; 100 is refused.
            if (!percent || *percent < 0 || *percent >= 100) {
                throw InvalidInput("--tolerance '" + shown(*text) +
                                   "' is not a percentage from 0 to below 100");
            }
            measured.tolerance_percent = *percent;
        }
    } else if (opts.value("tolerance")) {
        // Refused instead of ignored, since open and short have no resistor for a tolerance to
        // apply to.
        throw InvalidInput("--tolerance is the resistor's: calibrate resistor OHMS takes it");
    }
    const auto port = opts.value("port");
    if (!port) {
        throw InvalidInput("--port is required");
    }
    int average = measure::DEFAULT_AVERAGE;
    if (const auto text = opts.value("average")) {
        const auto value = measure::parse_field(measure::AVERAGE_FIELD, *text);
        if (!value) {
            throw InvalidInput("--average '" + shown(*text) + "' is not " +
                               measure::what_it_takes(measure::AVERAGE_FIELD));
        }
        average = static_cast<int>(*value);
    }
    // The default goes through the same parsing as a typed seed. Negative values are refused, so
    // the later cast to an unsigned type keeps the value.
    const auto seed_text = opts.value("seed").value_or("1");
    const auto seed = measure::parse_integer(seed_text);
    if (!seed || *seed < 0) {
        throw InvalidInput("--seed '" + shown(seed_text) + "' is not a whole number of at least 0");
    }
    const LinkSettings link = read_link_settings(opts);

    // The file: the one given, else the board's own. Read (and refused) before the board is touched.
    const bool simulated = opts.flag("simulate") && sim::is_simulated_port(*port);
    const communication::PortInfo info = simulated ? communication::PortInfo{} : describe_port(*port);
    const std::string key = board_key_of(*port, info, simulated);
    const auto given = opts.value(CALIBRATION_OPTION);
    const std::string path = given ? *given : own_file(key);
    std::error_code ec;
    // The error_code form does not throw; a failed lookup counts as a file that does not exist.
    const bool exists = std::filesystem::exists(path, ec);
    record::CalibrationFile file;
    if (exists) {
        file = read_given(path, env.stop);
    } else {
        // A new file records which board it belongs to. An existing file keeps the board record it
        // was read with.
        file.board = {key, *port, info.stable_name, info.serial_number};
        // Only the default location gets its folder made; a path given by the user must lie in a
        // folder that exists.
        if (!given) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            if (ec) {
                return fail(env, EXIT_OUTPUT_FAILED,
                            "Could not save the file! (" + path + ": " + ec.message() + ")");
            }
        }
    }
    // Tested before the sweep, so that a measurement is not made only to be lost. The write at the
    // end can still fail and is checked again.
    if (const auto refused = files::not_writable(path)) {
        throw InvalidInput("--calibration " + path + ": " + *refused);
    }

    const measure::Measurement& va = *measure::find_measurement("va");
    measure::RunRequest request;
    // An opener supplied by the environment takes precedence; the link options and the seed then
    // play no part in opening the port.
    request.open = env.open ? env.open : link_opener(opts, link, static_cast<std::uint64_t>(*seed));
    request.port = *port;
    request.settings.average = average;
    request.open_wait = link.open_wait;
    // The job fills `measured` by reference, so that record must outlive the run. Its readings are
    // used only once the outcome is Done.
    request.job = [&measured](communication::SerialLink& ser, const measure::Pause&) {
        measured.readings = measure::calibration_sweep(ser);
    };
    const measure::RunResult outcome = measure::run_measurement(request, env.stop);
    if (outcome.outcome != measure::RunOutcome::Done) {
        return run_failed(env, va, outcome);
    }
    measured.date = record::utc_now();
    // The step is added to a copy and worked out before anything is written. If the steps together
    // give no valid result, work_out throws and the file on disk is still as it was, which the
    // message relies on.
    record::CalibrationFile updated = file;
    record::add_step(updated, measured);
    try {
        record::work_out(updated);
    } catch (const std::invalid_argument& error) {
        return fail(env, EXIT_FAILED,
                    "The calibration step failed! (" + std::string(error.what()) + "; " + path +
                        " is unchanged)");
    }
    // Saved before the summary is printed, so a failure of standard output does not lose the step.
    if (const auto error = files::write_output_file(path, record::write_calibration(updated), env.stop)) {
        return fail(env, EXIT_OUTPUT_FAILED, "Could not save the file! (" + path + ": " + *error + ")");
    }
    // This notice goes to standard error, leaving standard output to the summary alone.
    env.err << "File saved as " << files::printable(path) << "\n";
    std::ostringstream text;
    text << "Calibration of " << files::printable(updated.board.key) << ", step "
         << measure::step_name(measured.step);
    if (resistor) {
        text << " (" << plain(measured.ohms) << " ohm ± " << plain(measured.tolerance_percent) << " %)";
    }
    text << " measured " << measured.date << "\n";
    text << work::calibration_summary(updated);
    if (const auto error = write_stream(env.out, text.str())) {
        return output_failed(env, *error);
    }
    return EXIT_OK;
}

// Empty means the run goes on with uncorrected readings. Only a file that cannot be read stops it,
// by an InvalidInput.
std::optional<record::AppliedCalibration> calibration_for_run(Environment& env, const measure::Measurement& m,
                                                              const Options& opts, const std::string& key) {
    if (!measure::calibrates(m.id)) {
        return std::nullopt;
    }
    const auto given = opts.value(CALIBRATION_OPTION);
    std::string path;
    // A given path is read without an existence test, so a missing file is an error. A missing
    // default file is an ordinary case and ends in an empty result.
    if (given) {
        path = *given;
    } else {
        path = record::default_calibration_path(key);
        std::error_code ec;
        if (path.empty() || !std::filesystem::exists(path, ec)) {
            // Said only to a user who calibrates: one who never did sees what they always saw.
            const std::string folder = record::calibrations_folder();
            if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
                env.err << "vantrel-cli: " << NO_CALIBRATION << "\n";
            }
            return std::nullopt;
        }
    }
    const record::CalibrationFile file = read_given(path, env.stop);
    const auto calibration = record::usable_calibration(file);
    // A file still lacking steps does not stop a live run: it is mentioned and the readings stay
    // uncorrected. analyse_calibration refuses the same file, because there the user asked for it
    // by name.
    if (!calibration) {
        env.err << "vantrel-cli: " << NO_CALIBRATION << "\n";
        return std::nullopt;
    }
    // At 180 days nothing is said; at 181 the notice appears. When the days cannot be worked out,
    // the calibration is used without a remark.
    if (const auto days = record::days_between(file.date, record::utc_now());
        days && *days > OLD_AFTER_DAYS) {
        env.err << "vantrel-cli: the calibration of this board is " << *days << " days old\n";
    }
    return record::AppliedCalibration{path, file.date, *calibration};
}

// Replaces each curve in place. stepped[k] must belong to curves[k], as they are paired by
// position alone.
void calibrate_curves(const measure::Measurement& m, const measure::FormValues& values,
                      const std::vector<double>& stepped, std::vector<measure::LabelledCurve>& curves,
                      const measure::Calibration& calibration) {
    for (std::size_t k = 0; k < curves.size(); ++k) {
        // A fresh copy for each curve keeps one curve's stepped value out of the next. With
        // stepped values 10 and 20, the second curve is formed with 20 and every other field as
        // entered. A curve beyond the end of `stepped` uses the form's own value.
        measure::FormValues own = values;
        if (m.family && k < stepped.size()) {
            own.set(m.family->stepped, stepped[k]);
        }
        curves[k].curve = work::calibrated_curve(m, own, curves[k].curve, calibration);
    }
}

// For saved curves a calibration applies only when asked for: without the option the board's
// default file is not looked up.
std::optional<record::AppliedCalibration> analyse_calibration(Environment& env, const Options& opts) {
    const auto path = opts.value(CALIBRATION_OPTION);
    if (!path) {
        return std::nullopt;
    }
    const record::CalibrationFile file = read_given(*path, env.stop);
    const auto calibration = record::usable_calibration(file);
    if (!calibration) {
        throw InvalidInput("--calibration " + *path + " has no open and short steps yet: nothing to apply");
    }
    return record::AppliedCalibration{*path, file.date, *calibration};
}

// Returns the reason for a refusal, or empty once the calibration is set. All tests come before
// the change, so a refused work is left as it was.
std::optional<std::string> apply_analyse_calibration(work::Work& work,
                                                     const record::AppliedCalibration& calibration) {
    const measure::Measurement& m = work.measurement();
    if (!measure::calibrates(m.id)) {
        return std::string(m.id) + " curves are not corrected by a calibration";
    }
    // One curve without readings refuses the whole set, so corrected and uncorrected curves are
    // not mixed.
    for (const record::LabelledCurve& c : work.curves()) {
        if (c.curve.readings.empty()) {
            return std::string(
                "its curves keep no readings (a CSV file keeps only the values), so they cannot "
                "be formed anew with a calibration");
        }
    }
    work.set_calibration(calibration);
    return std::nullopt;
}

} // namespace cli
