/*
 * Turns a command line into one run and its exit code. run() calls dispatch(), which picks the
 * command by the first word, tells the option parser which names that command takes, and maps
 * exceptions to exit codes. A measurement goes to measure_with(), which checks its options before
 * the port is opened, runs the job through callbacks that fill its local results, and corrects
 * them by the calibration. Curves then go to report_curves() and single values to print_value().
 * Results go to env.out and messages to env.err, so the two can be redirected apart.
 */
#include "cli/app.h"

#include "analysis/analysis.h"
#include "analysis/hysteresis.h"

#include "cli/analyse.h"
#include "cli/calibration.h"
#include "cli/family.h"
#include "cli/link_options.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/session_command.h"
#include "cli/session_part.h"
#include "cli/spice_export.h"
#include "communication/commands.h"
#include "communication/serial_link.h"
#include "files/csv.h"
#include "files/errors.h"
#include "files/output_file.h"
#include "files/text.h"
#include "measure/measurements.h"
#include "measure/sweep_link.h"
#include "record/record.h"
#include "sim/sim.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace cli {
namespace {

using measure::FieldInfo;
using measure::FieldKind;
using measure::FormValues;
using measure::Measurement;
using measure::RunOutcome;
using measure::what_it_takes;

// The one test that decides which options dispatch() accepts, which help sections are printed, and
// whether measure_with() ends in report_curves() or in print_value().
bool is_curve(const Measurement& m) {
    return m.kind == measure::ResultKind::Curve;
}

// Built from the protocol's own table, so the help and the --clock error both follow when a
// divider is added or removed there.
std::string dividers() {
    std::string list;
    for (int d : communication::PRESCALER_DIVIDERS) {
        list += (list.empty() ? "" : ", ") + std::to_string(d);
    }
    return list;
}

void print_usage(std::ostream& out) {
    out << "Usage: vantrel-cli <command> [options]\n\n"
           "Commands:\n"
           "  ports            list the serial ports (with --simulate also the simulated boards)\n"
           "  analyse FILE...  the parameters of saved curves (records or CSV files)\n"
           "  calibrate STEP   measure a step of the board's calibration: open, short, resistor OHMS\n"
           "  session ...      a session's parts: summary, match, bins, export\n";
    for (const Measurement* m : measure::all_measurements()) {
        // Pads the id so that titles line up: a 10-character id gets 17 - 10 = 7 spaces. The cap
        // at 16 leaves at least one space after a longer id and keeps the unsigned subtraction
        // from wrapping round.
        out << "  " << m->id << std::string(17 - std::min<std::size_t>(16, m->id.size()), ' ') << m->title
            << "\n";
    }
    out << "\nvantrel-cli <command> --help describes a command's options; vantrel-cli --version prints the "
           "version.\n";
}

// Descriptions start in column 25 in every section of the help; an option too long for its
// column gets its description on the next line.
constexpr std::size_t OPTION_WIDTH = 21;

void print_options(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& rows) {
    for (const auto& [option, description] : rows) {
        // An option of 8 characters gets 21 - 8 + 2 = 15 spaces, so 2 + 8 + 15 = 25 characters
        // stand before its description. One of 22 or more takes the other branch, which also keeps
        // the unsigned difference from going below zero, and puts the same 25 spaces on a new
        // line.
        out << "  " << option
            << (option.size() <= OPTION_WIDTH ? std::string(OPTION_WIDTH - option.size() + 2, ' ')
                                              : "\n" + std::string(OPTION_WIDTH + 4, ' '))
            << description << "\n";
    }
}

// The sections shown here depend on is_curve(), calibrates() and takes_spice(), the same tests by
// which dispatch() decides what a measurement accepts. Change the two together, or the help will
// describe options that the command does not know.
void print_help(std::ostream& out, const Measurement& m) {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    Rows fields;
    for (const FieldInfo& field : m.fields) {
        // A default is shown for a choice alone, because read_form() requires each field of
        // another kind to be given.
        fields.emplace_back("--" + std::string(field.option) + " VALUE",
                            std::string(field.label) + "; " + what_it_takes(field) +
                                (field.kind == FieldKind::Choice
                                     ? " (default " + std::string(field.choices[field.default_choice]) + ")"
                                     : ""));
    }
    const Rows board{
        {"--port PORT", "serial port, e.g. /dev/ttyUSB0 or COM3 (sim:... with --simulate)"},
        {"--clock N", "ADC clock divider: " + dividers() + " (default " +
                          std::to_string(measure::DEFAULT_CLOCK_DIVIDER) + ")"},
        {"--average N", "conversions averaged per reading, 1 to 255 (default " +
                            std::string(measure::AVERAGE_FIELD.default_text) + ")"},
        {"--no-buffer", "switch the DAC_OUT1 output buffer off"},
        {"--simulate", "accept the simulated boards' port names (sim:diode, ...)"},
        {"--seed N", "noise seed of a simulated board (default 1)"},
        {"--part-seed N", "the simulated board holds part N of a lot (beta within 25 %, Is within 30 %, "
                          "the threshold within 5 %); the same N gives the same part"},
        {"--paced", "run a simulated board at a real board's pace"},
    };
    const Rows sweep{
        {"--settle MS", "wait MS ms after each set-point before its readings, for a DAC output that "
                        "settles slowly (0 to " +
                            std::to_string(measure::MAX_SETTLE_MS) + ", default 0)"},
        {"--direction up|down|both", "sweep the set-points up (default), down, or up and then down as a "
                                     "second curve, with the largest difference between the two stated"},
        {"--dwell MS", "return the DAC to 0 V for MS ms between points, so a part that warms cools (0 to " +
                           std::to_string(measure::MAX_DWELL_MS) + ", default 0)"},
    };
    Rows opening = link_help();
    const Rows output{
        {"--x-multiplier X",
         "multiply every x value (default " + std::string(measure::X_MULTIPLIER_FIELD.default_text) + ")"},
        {"--y-multiplier Y",
         "multiply every y value (default " + std::string(measure::Y_MULTIPLIER_FIELD.default_text) + ")"},
        {"--output FILE", "write the curve as CSV to FILE, or - for standard output (default -)"},
        {"--plot FILE", "draw the curve to FILE.png, .jpg or .pdf"},
    };
    out << "Usage: vantrel-cli " << m.id << " --port PORT [options]\n\n" << m.title << ".\n\nMeasurement:\n";
    print_options(out, fields);
    out << family_help(m) << "\nRules:";
    for (const auto& rule : m.rules) {
        out << "  " << rule.text << ";";
    }
    out << "\n\nBoard:\n";
    print_options(out, board);
    print_options(out, sweep);
    print_options(out, opening);
    print_session_part_help(out);
    if (measure::calibrates(m.id)) {
        print_calibration_help(out);
    }
    if (is_curve(m)) {
        out << "\nOutput:\n";
        print_options(out, output);
        print_curve_extras_help(out);
        if (takes_spice(m)) {
            print_spice_help(out);
        }
    }
}

// The option's text, or the value it takes when left out.
std::string text_or_default(const Options& opts, const FieldInfo& field) {
    return opts.value(std::string(field.option)).value_or(std::string(field.default_text));
}

// The conversion that read_form() uses for fields, averaging and multipliers alike, so each bad
// value is reported in the same words. dispatch() turns the exception into EXIT_INVALID_INPUT.
double parse_as(const FieldInfo& field, const std::string& text) {
    if (auto value = measure::parse_field(field, text)) {
        return *value;
    }
    throw InvalidInput("--" + std::string(field.option) + " '" + shown(text) + "' is not " +
                       what_it_takes(field));
}

// Reads and checks the options as the screen reads and checks its form. A measurement with a
// family leaves its stepped values (one for a plain run) in `stepped`, the first in the form.
FormValues read_form(const Measurement& m, const Options& opts, std::vector<double>& stepped) {
    FormValues values;
    for (const FieldInfo& field : m.fields) {
        const auto text = opts.value(std::string(field.option));
        // Fields other than choices have no default on the command line, so leaving one out ends
        // the command here. For these the check also ensures that text holds a value when the
        // branches below read it.
        if (!text && field.kind != FieldKind::Choice) {
            throw InvalidInput("--" + std::string(field.option) + " is required");
        }
        // Compares addresses, not contents: the loop variable has to stay a reference into
        // m.fields, since the address of a copy would never match the field that stepped_field()
        // points to.
        if (&field == stepped_field(m)) {
            stepped = parse_stepped(std::string(field.option), *text,
                                    [&field](const std::string& item) { return parse_as(field, item); });
            // The form has room for one value per key, so the first stepped value stands for the
            // family while the rules are checked. The whole list is looked at afterwards by
            // check_family().
            values.set(field.key, stepped.front());
        } else {
            // A choice is held in the form as its index into field.choices, which is why the
            // default index can be stored without going through the parser.
            values.set(field.key, text ? parse_as(field, *text) : field.default_choice);
        }
    }
    // Averaging and the multipliers are not among m.fields and are added by hand. They go in
    // before the rules are checked, so that the rules see a complete form.
    values.set(measure::AVERAGE_KEY,
               parse_as(measure::AVERAGE_FIELD, text_or_default(opts, measure::AVERAGE_FIELD)));
    if (is_curve(m)) {
        for (const FieldInfo* multiplier : {&measure::X_MULTIPLIER_FIELD, &measure::Y_MULTIPLIER_FIELD}) {
            values.set(multiplier->key, parse_as(*multiplier, text_or_default(opts, *multiplier)));
        }
    }
    // One broken rule is reported, the first found. The message quotes the text as it was typed,
    // so for a stepped field it shows the whole list or range; if the rule's key belongs to no
    // field of m, the quoted value is left empty.
    if (const measure::Rule* broken = measure::first_broken_rule(m.rules, values)) {
        const FieldInfo* field = measure::field_with_key(m, broken->field);
        const std::string option(measure::option_of(m, broken->field));
        const std::string given = field ? text_or_default(opts, *field) : "";
        throw InvalidInput("--" + option + " " + shown(given) + " breaks the rule " +
                           std::string(broken->text));
    }
    // The rules above saw a family's first value only. This second check has the form and the full
    // list, together with the text as given.
    if (const FieldInfo* field = stepped_field(m)) {
        check_family(m, values, stepped, *opts.value(std::string(field->option)));
    }
    return values;
}

// Returns the position of the divider in the prescaler table, not the divider itself, which is
// what BoardSettings is given. Text that is no integer and an integer that is no divider both
// become -1 and share one error message.
int prescaler_index(const Options& opts) {
    const auto text = opts.value(std::string(measure::CLOCK_OPTION));
    if (!text) {
        return measure::DEFAULT_PRESCALER_INDEX;
    }
    const auto divider = measure::parse_integer(*text);
    const int index = divider ? measure::prescaler_index_of(*divider) : -1;
    if (index < 0) {
        throw InvalidInput("--clock '" + shown(*text) + "' is not one of " + dividers());
    }
    return index;
}

std::uint64_t seed_value(const std::string& option, const std::string& text) {
    const auto value = measure::parse_integer(text);
    // Negative numbers are refused before the cast: converted to an unsigned 64-bit value, -1
    // would become 18446744073709551615 and pass as a seed.
    if (!value || *value < 0) {
        throw InvalidInput("--" + option + " '" + shown(text) + "' is not a whole number of at least 0");
    }
    return static_cast<std::uint64_t>(*value);
}

std::uint64_t seed(const Options& opts) {
    return seed_value("seed", opts.value("seed").value_or("1"));
}

// Unlike the noise seed this has no default. An empty result means that no part was asked for,
// which stays distinct from part 0, a value the parser accepts.
std::optional<std::uint64_t> part_seed(const Options& opts) {
    const auto text = opts.value(std::string(measure::PART_SEED_OPTION));
    return text ? std::optional(seed_value(std::string(measure::PART_SEED_OPTION), *text)) : std::nullopt;
}

std::string with_detail(std::string_view message, const std::string& detail) {
    std::string text(message);
    // Trailing newlines are taken off so that the detail stays on the message's line: "Text\n"
    // with the detail "why" gives "Text (why)". An empty detail adds no brackets.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return detail.empty() ? text : text + " (" + detail + ")";
}

int exit_code(RunOutcome outcome) {
    // There is deliberately a case for each outcome and no default label, so a compiler can warn
    // when an outcome is added without a code. The return after the switch covers a value outside
    // the enumerators. Failed and Error share one code; their messages tell them apart.
    switch (outcome) {
    case RunOutcome::Done:
        return EXIT_OK;
    case RunOutcome::UnableToConnect:
        return EXIT_UNABLE_TO_CONNECT;
    case RunOutcome::Incompatible:
        return EXIT_INCOMPATIBLE;
    case RunOutcome::Failed:
        return EXIT_FAILED;
    case RunOutcome::ConnectionLost:
        return EXIT_CONNECTION_LOST;
    case RunOutcome::Stopped:
        return EXIT_STOPPED;
    case RunOutcome::OutOfStep:
        return EXIT_OUT_OF_STEP;
    case RunOutcome::Error:
        return EXIT_FAILED;
    }
    return EXIT_FAILED;
}

// A run ended by a signal exits as the shells report a program the signal killed.
int stopped_or(const Environment& env, int code, RunOutcome outcome) {
    return outcome == RunOutcome::Stopped ? stopped_status(env) : code;
}

int print_value(Environment& env, const measure::Result& result) {
    std::string text;
    analysis::ResultLine uncertainty;
    // The beta text gets its line end here, while the h11 text is written just as format_h11()
    // returns it. A result of neither type writes empty text.
    if (const auto* beta = std::get_if<measure::BetaResult>(&result)) {
        text = measure::format_beta(*beta) + "\n";
        uncertainty = analysis::beta_uncertainty(*beta);
    } else if (const auto* h11 = std::get_if<measure::H11Result>(&result)) {
        text = measure::format_h11(*h11);
        uncertainty = analysis::h11_uncertainty(*h11);
    }
    // Written before the uncertainty is printed: if standard output fails, the command ends here
    // and no uncertainty appears for a value that was not delivered.
    if (const auto error = write_stream(env.out, text)) {
        return output_failed(env, *error);
    }
    // On standard error, so that scripts reading "Beta = ..." from standard output see the result
    // alone, as before.
    env.err << uncertainty.text << "\n";
    return EXIT_OK;
}

// --report, --reference and --tolerance, checked (and the reference read) before the run.
CurveExtras checked_curve_extras(const Environment& env, const Measurement& m, const Options& opts) {
    // A single value has nothing to compare or record as a curve, so it gets empty extras. Turning
    // std::invalid_argument into InvalidInput makes dispatch() report a bad option value;
    // otherwise its last handler would call it a failed command.
    try {
        return is_curve(m) ? read_curve_extras(m, opts, env.stop) : CurveExtras{};
    } catch (const std::invalid_argument& error) {
        throw InvalidInput(error.what());
    }
}

// Writes in a fixed order: CSV, plot, record and comparison, model cards. The first one that
// cannot be written ends the function, so the later ones are not attempted, while those already
// written stay.
int report_curves(Environment& env, const Measurement& m, const work::RunSettings& run, const Options& opts,
                  const std::vector<measure::LabelledCurve>& curves, const CurveExtras& extras,
                  const SpiceExport& spice) {
    const FormValues& values = run.values;
    // The CSV and the plot show the curves multiplied; the record and the cards keep them as measured.
    std::vector<std::vector<double>> X, Y;
    std::vector<std::string> labels;
    for (const measure::LabelledCurve& labelled : curves) {
        // scaled() returns a curve of its own, which is why its vectors can be moved out below
        // while the measured curves stay unchanged for the record and the cards. A y multiplier of
        // 1000 turns 0.002 into 2 in the CSV and the plot alone.
        measure::Curve curve = measure::scaled(labelled.curve, values[measure::X_MULTIPLIER_KEY],
                                               values[measure::Y_MULTIPLIER_KEY]);
        labels.push_back(labelled.label);
        X.push_back(std::move(curve.x));
        Y.push_back(std::move(curve.y));
        if (!labelled.label.empty()) { // the CSV has no room for them
            // X has already received this curve, so its size is the curve's number counted from 1,
            // matching the order of the curves in the CSV.
            env.err << "Curve " << X.size() << ": " << files::printable(labelled.label) << "\n";
        }
    }
    const std::string csv = files::csv_text(X, Y);
    const std::string output = opts.value("output").value_or("-");
    if (output == "-") {
        if (const auto error = write_stream(env.out, csv)) {
            return output_failed(env, *error);
        }
    } else if (const auto error = files::write_output_file(output, csv, env.stop)) {
        return fail(env, EXIT_OUTPUT_FAILED, "Could not save the file! (" + output + ": " + *error + ")");
    } else {
        // Said on standard error, like the other notices here, so that standard output holds
        // nothing but CSV text.
        env.err << "File saved as " << files::printable(output) << "\n";
    }
    std::string error;
    if (const auto plot = opts.value("plot")) {
        // env.plot is a callback that may be empty. measure_with() has refused --plot in that case
        // before the run, so it can be called here without another test.
        if (!env.plot(*plot, X, Y, labels, std::string(m.x_label), std::string(m.y_label), error)) {
            return fail(env, EXIT_OUTPUT_FAILED, "Could not save the plot! (" + *plot + ": " + error + ")");
        }
        env.err << "Plot saved as " << files::printable(*plot) << "\n";
    }
    const int code = finish_curve_extras(env, m, run, curves, extras);
    // Out of tolerance and cannot compare are verdicts on a finished measurement, not failures to
    // write, so the function goes on to the cards. Any other code means that the extras failed,
    // and ends it.
    if (code != EXIT_OK && code != EXIT_OUT_OF_TOLERANCE && code != EXIT_CANNOT_COMPARE) {
        return code;
    }
    // The cards are of what was measured, within the tolerance or not.
    const int cards = write_run_cards(env, m, run, curves, spice);
    // A card that could not be made outweighs the verdict. With the cards written, a curve outside
    // its tolerance still gives EXIT_OUT_OF_TOLERANCE.
    return cards != EXIT_OK ? cards : code;
}

// A family stopped part-way: its finished curves are written, with their record, and the stop
// still ends the run.
int report_stopped_family(Environment& env, const Measurement& m, const work::RunSettings& run,
                          const Options& opts, const std::vector<measure::LabelledCurve>& finished,
                          const CurveExtras& extras, const SpiceExport& spice) {
    // The stop that ended the family also ends a card's fit before it begins: the curves are
    // kept, the card is not made.
    if (const int written = report_curves(env, m, run, opts, finished, extras, spice);
        written != EXIT_OK && written != stopped_status(env)) {
        // A real failure, such as a file that could not be written, is returned instead of the
        // stop. EXIT_OK and the stop's own status both go on to the message below, which says how
        // many curves were kept.
        return written;
    }
    const std::size_t planned = run.stepped.size();
    return fail(
        env, stopped_or(env, EXIT_STOPPED, RunOutcome::Stopped),
        with_detail(measure::outcome_message(RunOutcome::Stopped, m),
                    std::to_string(finished.size()) + " of " + std::to_string(planned) + " curves kept"));
}

// A family whose board went away part-way: its finished curves are written, with their record, and
// the run still ends as a lost connection that says what was kept.
int report_lost_family(Environment& env, const Measurement& m, const work::RunSettings& run,
                       const Options& opts, const std::vector<measure::LabelledCurve>& finished,
                       const CurveExtras& extras, const SpiceExport& spice,
                       const measure::RunResult& outcome) {
    if (const int written = report_curves(env, m, run, opts, finished, extras, spice); written != EXIT_OK) {
        return written;
    }
    return fail(env, EXIT_CONNECTION_LOST,
                with_detail(measure::outcome_message(RunOutcome::ConnectionLost, m),
                            measure::lost_text(outcome.detail, finished.size(), run.stepped.size())));
}

// Why a run ended as it did, as its message's words in brackets.
std::string outcome_detail(const measure::RunResult& outcome, std::size_t finished, std::size_t planned) {
    switch (outcome.outcome) {
    case RunOutcome::Stopped:
        return ""; // a stop needs no more words
    case RunOutcome::Incompatible:
        // A check result, when there is one, is put into words that suit the command line; without
        // it the outcome's own detail is used.
        return outcome.check ? measure::check_failure_text(*outcome.check, measure::COMMAND_LINE_WORDS)
                             : outcome.detail;
    case RunOutcome::ConnectionLost:
        return measure::lost_text(outcome.detail, finished, planned);
    default:
        return outcome.detail; // the board's own failures say why
    }
}

// --settle, --direction and --dwell; InvalidInput for a value out of range, or for a direction
// the measurement cannot take (a single value has none; a family's curves go up).
measure::SweepOptions read_sweep_options(const Measurement& m, const Options& opts,
                                         const std::vector<double>& stepped) {
    measure::SweepOptions sweep;
    // Reads an option that may be left out, giving 0 then. Both ends of the range are allowed, and
    // because the value is known to lie between 0 and an int by the time it is cast, the cast
    // cannot change it.
    const auto milliseconds = [&opts](std::string_view option, int most) {
        const auto text = opts.value(std::string(option));
        if (!text) {
            return 0;
        }
        const auto value = measure::parse_integer(*text);
        if (!value || *value < 0 || *value > most) {
            throw InvalidInput("--" + std::string(option) + " '" + shown(*text) +
                               "' is not a whole number from 0 to " + std::to_string(most));
        }
        return static_cast<int>(*value);
    };
    sweep.settle_ms = milliseconds(measure::SETTLE_OPTION, measure::MAX_SETTLE_MS);
    sweep.dwell_ms = milliseconds(measure::DWELL_OPTION, measure::MAX_DWELL_MS);
    if (const auto text = opts.value(std::string(measure::DIRECTION_OPTION))) {
        const auto direction = measure::direction_named(*text);
        if (!direction) {
            throw InvalidInput("--direction '" + shown(*text) + "' is not up, down or both");
        }
        // An explicit up is accepted even for a single value, since it is the same as leaving the
        // option out.
        if (*direction != measure::Direction::up && !is_curve(m)) {
            throw InvalidInput("--direction orders a sweep; " + std::string(m.id) +
                               " measures a single value");
        }
        // Depends on the measurement having a family, not on how many values were given, so a
        // family of one value is refused as well. The list of values is used for the message only.
        // Up and down both pass this test.
        if (*direction == measure::Direction::both && m.family) {
            throw InvalidInput("--direction both measures one curve up and down; " + std::string(m.id) +
                               " measures a family of " + std::to_string(stepped.size()));
        }
        sweep.direction = *direction;
    }
    return sweep;
}

int measure_with(Environment& env, const Measurement& m, const Options& opts) {
    const auto port = opts.value("port");
    if (!port) {
        throw InvalidInput("--port is required");
    }
    std::vector<double> stepped;
    // Must come before the board settings are put together: it fills stepped, whose size
    // read_sweep_options() uses.
    const FormValues values = read_form(m, opts, stepped);
    measure::BoardSettings settings{prescaler_index(opts), !opts.flag("no-buffer"),
                                    values.integer(measure::AVERAGE_KEY),
                                    read_sweep_options(m, opts, stepped)};
    // Can be true only for a curve measurement without a family, because read_sweep_options() has
    // refused the others. The job below relies on this when it takes a Curve out of each sweep's
    // result.
    const bool both_directions = settings.sweep.direction == measure::Direction::both;
    const LinkSettings link = read_link_settings(opts);
    // This check and those after it come before the port is opened, so a refused option does not
    // cost a finished measurement.
    if (opts.value("plot") && !env.plot) {
        throw InvalidInput("--plot is not available here");
    }
    if (opts.value("plot") && !is_curve(m)) {
        throw InvalidInput("--plot draws curves; " + std::string(m.id) + " measures a single value");
    }
    if (const auto refused = refuse_output_paths(opts.value("output"), opts.value("plot"))) {
        throw InvalidInput(*refused);
    }
    const CurveExtras extras = checked_curve_extras(env, m, opts);
    // Counts the values given, so a family measurement run with a single value may still be
    // compared with a reference.
    if (extras.reference && stepped.size() > 1) {
        throw InvalidInput("--reference compares one curve; a family has " + std::to_string(stepped.size()));
    }
    const SpiceExport spice = read_spice_export(opts, {{"--output", opts.value("output").value_or("-")},
                                                       {"--plot", opts.value("plot").value_or("")},
                                                       {"--report", extras.report.value_or("")},
                                                       {"--reference", extras.reference_path.value_or("")}});
    if (spice.path) {
        check_run_for_cards(m, values);
    }

    // What the run's curves will carry: the settings that made them, the port and the board on it,
    // the start.
    const bool simulated = opts.flag("simulate") && sim::is_simulated_port(*port);
    // A simulated board has no entry among the system's ports, so its description stays empty. It
    // counts as simulated only if --simulate is given and the name is a simulated port's; with a
    // real port name the seeds below are not recorded.
    const communication::PortInfo board = simulated ? communication::PortInfo{} : describe_port(*port);
    // The calibration its readings are corrected by: the one given, or the board's own.
    const std::optional<record::AppliedCalibration> calibration =
        calibration_for_run(env, m, opts, board_key_of(*port, board, simulated));
    // The braces fill the members by position, so the order here has to follow the struct. The
    // start time is taken at this point, before the port is opened.
    const work::RunSettings run{values,
                                settings,
                                *port,
                                simulated ? std::optional(seed(opts)) : std::nullopt,
                                stepped,
                                record::utc_now(),
                                board.stable_name,
                                board.serial_number,
                                simulated ? part_seed(opts) : std::nullopt,
                                calibration};
    // Opened before the run, so an exception from the session ends the command with nothing
    // measured yet.
    std::optional<SessionPart> part = open_session_part(m, opts, run, extras);

    std::optional<ProgressBar> progress;
    // The bar is left out when standard error is not a terminal, so a log file is not filled with
    // it. Each callback that uses it tests for that.
    if (env.err_is_terminal) {
        progress.emplace(env.err, m.family ? measure::family_planned_points(m, values, stepped)
                                           : m.planned_points(values));
    }
    // Filled by a plain run only. A family and an up-and-down run put their curves into the vector
    // below and leave this as it was constructed.
    measure::Result result;
    std::vector<measure::LabelledCurve> family; // its curves as they finish: a stop keeps them
    measure::RunRequest request;
    // An opener supplied by the environment takes the place of the one built from the options; the
    // seeds are passed to the latter only.
    request.open = env.open ? env.open : link_opener(opts, link, seed(opts), part_seed(opts));
    request.port = *port;
    request.settings = settings;
    request.open_wait = link.open_wait;
    request.on_checked = [&progress] {
        if (progress) {
            progress->busy("Measuring...");
        }
    };
    std::size_t points = 0;
    request.job = [&](communication::SerialLink& ser, const measure::Pause& pause) {
        const measure::PointSink sink = [&progress, &points](double, double) {
            // Counted with or without a progress bar, because the slow-link notice after the run
            // needs the number of points.
            ++points;
            if (progress) {
                progress->point();
            }
        };
        // A family hands over each curve as it finishes, so a run that breaks off leaves its
        // complete curves in the vector. A plain run sets its result only when m.run() returns, so
        // nothing of a broken sweep is kept.
        if (m.family) {
            measure::run_family(ser, m, values, stepped, sink, pause,
                                [&family](const measure::LabelledCurve& curve) { family.push_back(curve); });
        } else if (both_directions) {
            // Up, then down as a second curve labelled so.
            measure::for_each_direction(ser, [&](measure::Direction direction) {
                measure::Result swept = m.run(ser, values, sink, pause);
                // Added once the sweep has returned: a stop on the way down therefore keeps the
                // finished up curve. The direction's name becomes the label under which
                // report_curves() announces it.
                family.push_back({std::move(std::get<measure::Curve>(swept)),
                                  std::string(measure::direction_name(direction))});
            });
        } else {
            result = m.run(ser, values, sink, pause);
        }
    };
    const measure::RunResult outcome = measure::run_measurement(request, env.stop);
    if (progress) {
        progress->finish();
    }
    // What was measured is corrected before anything is made of it: the CSV, the plot, the
    // record and the session all see the calibrated curves (the record keeps the raw readings).
    if (calibration) {
        // Done before the outcome is looked at, so the curves saved from a stopped or lost family
        // are corrected like those of a complete one.
        calibrate_curves(m, values, stepped, family, calibration->constants);
        if (auto* curve = std::get_if<measure::Curve>(&result)) {
            *curve = work::calibrated_curve(m, values, *curve, calibration->constants);
        }
    }
    if (const auto slow = measure::slow_link_text(outcome.pace, points)) {
        env.err << "vantrel-cli: " << *slow << "\n";
    }

    // Asks for at least one finished curve. A run stopped before that has nothing to write and
    // goes to the general failure below.
    if (outcome.outcome == RunOutcome::Stopped && !family.empty()) {
        return report_stopped_family(env, m, run, opts, family, extras, spice);
    }
    if (outcome.outcome == RunOutcome::ConnectionLost && !family.empty()) {
        return report_lost_family(env, m, run, opts, family, extras, spice, outcome);
    }
    // No finished curves are left to save here. A measurement without stepped values still planned
    // one curve, hence the maximum with 1: a lost plain run is described as 0 of 1, not 0 of 0.
    if (outcome.outcome != RunOutcome::Done) {
        return fail(
            env, stopped_or(env, exit_code(outcome.outcome), outcome.outcome),
            with_detail(measure::outcome_message(outcome.outcome, m),
                        outcome_detail(outcome, family.size(), std::max<std::size_t>(stepped.size(), 1))));
    }

    // The part goes into the session first: a file that cannot be written does not lose it.
    std::vector<measure::LabelledCurve> curves = std::move(family);
    // The two extra conditions matter because a family or an up-and-down run leaves the result
    // untouched: should it start out holding an empty Curve, the type test alone would add that as
    // another curve.
    if (auto* curve = std::get_if<measure::Curve>(&result); curve && !m.family && !both_directions) {
        curves.push_back({std::move(*curve), {}});
    }
    const int added = part ? add_session_part(env, *part, m, run, curves, result, extras) : EXIT_OK;
    const int code =
        is_curve(m) ? report_curves(env, m, run, opts, curves, extras, spice) : print_value(env, result);
    // Its curves named first, the difference between them follows.
    if (both_directions && curves.size() == 2) {
        // Works on the calibrated curves before the multipliers are applied, so its figures are in
        // the measurement's own units even when the CSV is scaled.
        env.err << analysis::hysteresis_text(analysis::hysteresis(curves[0].curve, curves[1].curve),
                                             measure::x_unit(m), measure::y_unit(m))
                << "\n";
    }
    // A part that did not get into the session outweighs a verdict, which it would have carried.
    return code == EXIT_OK || code == EXIT_OUT_OF_TOLERANCE ? (added != EXIT_OK ? added : code) : code;
}

// The command itself; what it printed may still sit in standard output's buffer.
int dispatch(const std::vector<std::string>& args, Environment& env) {
    // Usage printed for want of a command is an error and goes to standard error. The same text
    // asked for by --help goes to standard output with EXIT_OK.
    if (args.empty()) {
        print_usage(env.err);
        return EXIT_USAGE;
    }
    const std::string& command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Every command runs inside this try, so the functions below may throw instead of passing
    // codes up. Handlers are tried in order, so the one for std::exception has to stay last or it
    // would hide the specific ones and their exit codes.
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            print_usage(env.out);
            return EXIT_OK;
        }
        if (command == "analyse") {
            return analyse(env, rest);
        }
        if (command == "session") {
            return session_command(env, rest);
        }
        if (command == "calibrate") {
            return calibrate(env, rest);
        }
        if (command == "--version") {
            env.out << "vantrel-cli " << VANTREL_VERSION << "\n";
            return EXIT_OK;
        }
        if (command == "ports") {
            return list_ports(env, Options(rest, {}, {"simulate", "long", "help"}));
        }
        // Reached once none of the fixed words above has matched, so a measurement whose id
        // equalled one of them could not be started.
        const Measurement* m = measure::find_measurement(command);
        if (m == nullptr) {
            throw UsageError("unknown command '" + shown(command) + "'");
        }
        // Names that are followed by a value are collected here and plain switches in flags,
        // because the parser has to know which is which. A new option needs an entry in one of the
        // two.
        std::set<std::string> valued{"port", std::string(measure::CLOCK_OPTION),
                                     std::string(measure::AVERAGE_FIELD.option), "seed",
                                     std::string(measure::PART_SEED_OPTION)};
        valued.insert(std::begin(LINK_OPTIONS), std::end(LINK_OPTIONS));
        valued.insert({std::string(measure::SETTLE_OPTION), std::string(measure::DIRECTION_OPTION),
                       std::string(measure::DWELL_OPTION)});
        valued.insert(std::begin(SESSION_PART_OPTIONS), std::end(SESSION_PART_OPTIONS));
        if (measure::calibrates(m->id)) {
            valued.insert(CALIBRATION_OPTION);
        }
        for (const FieldInfo& field : m->fields) {
            valued.insert(std::string(field.option));
        }
        if (is_curve(*m)) {
            valued.insert({std::string(measure::X_MULTIPLIER_FIELD.option),
                           std::string(measure::Y_MULTIPLIER_FIELD.option), "output", "plot"});
            valued.insert(std::begin(CURVE_EXTRA_OPTIONS), std::end(CURVE_EXTRA_OPTIONS));
        }
        if (takes_spice(*m)) {
            valued.insert(std::begin(SPICE_OPTIONS), std::end(SPICE_OPTIONS));
        }
        std::set<std::string> flags{"no-buffer", "simulate", "paced", "help"};
        if (takes_spice(*m)) {
            flags.insert(std::string(SPICE_ACCEPT_MISS));
        }
        const Options opts(rest, valued, flags);
        // Answered before measure_with(), so help can be had without --port or the required
        // fields. The rest of the options have been parsed by then.
        if (opts.flag("help")) {
            print_help(env.out, *m);
            return EXIT_OK;
        }
        return measure_with(env, *m, opts);
    } catch (const UsageError& error) {
        return fail(env, EXIT_USAGE, std::string(error.what()) + " (vantrel-cli --help lists the commands)");
    } catch (const files::Stopped& stopped) {
        return fail(env, stopped_status(env), "Stopped: " + std::string(stopped.what()));
    } catch (const InvalidInput& error) {
        return fail(env, EXIT_INVALID_INPUT, "Invalid input value! " + std::string(error.what()));
    } catch (const SessionUnavailable& error) {
        return session_failed(env, error.what());
    } catch (const std::exception& error) {
        // Anything else is a fault of the program: said, and a failure, never a crash.
        return fail(env, EXIT_FAILED, "The command failed! (" + std::string(error.what()) + ")");
    }
}

} // namespace

int fail(Environment& env, int code, const std::string& message) {
    // Paths and values come from the command line and from files: shown, never obeyed, so a
    // control character among them does not reach the terminal.
    env.err << "vantrel-cli: " << files::printable(message) << "\n";
    return code;
}

// For a run that is not part of a family: should the connection be lost, it is described as none
// finished of one planned.
int run_failed(Environment& env, const Measurement& m, const measure::RunResult& outcome) {
    return fail(env, stopped_or(env, exit_code(outcome.outcome), outcome.outcome),
                with_detail(measure::outcome_message(outcome.outcome, m), outcome_detail(outcome, 0, 1)));
}

int stopped_status(const Environment& env) {
    // Follows the shells' convention: signal 2 (SIGINT) gives 130 and signal 15 (SIGTERM) gives
    // 143. With no callback, or no signal recorded, a stop gives EXIT_STOPPED.
    const int signal = env.stop_signal ? env.stop_signal() : 0;
    return signal > 0 ? 128 + signal : EXIT_STOPPED;
}

int output_failed(Environment& env, const std::string& why) {
    // A stop can itself cut a write short, so when one has been requested it is reported as the
    // cause and the write error's own text is dropped.
    if (env.stop.stop_requested()) {
        return fail(env, stopped_status(env), "Stopped: standard output was not written completely");
    }
    return fail(env, EXIT_OUTPUT_FAILED, "Could not write to standard output! (" + why + ")");
}

int run(const std::vector<std::string>& args, Environment& env) {
    const int code = dispatch(args, env);
    // Whatever the command printed (a table, a list, its help) counts only once it is out.
    if (code == EXIT_OK) {
        // The empty write checks the stream after the command's last output. It is made only after
        // success: a command that has already failed keeps its own code, which a second error here
        // would replace.
        if (const auto error = write_stream(env.out, "")) {
            return output_failed(env, *error);
        }
    }
    return code;
}

} // namespace cli
