#include "cli/analyse.h"

#include "cli/calibration.h"
#include "cli/family.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/spice_export.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "files/text.h"
#include "measure/measurements.h"
#include "record/record.h"
#include "work/model_card.h"
#include "work/work.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

namespace cli {
namespace {

void print_help(std::ostream& out) {
    out << "Usage: vantrel-cli analyse FILE... [--measurement ID] [--report FILE.json]\n"
           "                           [--resistor R | --base-resistor R --collector-resistor R |\n"
           "                            --drain-resistor R] [--base-current I,... | --gate-voltage V,...]\n"
           "                           [--x-multiplier X] [--y-multiplier Y]\n"
           "                           [--plot FILE] [--spice FILE.lib [--spice-name NAME]]\n\n"
           "Works out the parameters of the curves in each FILE again: a record written by --report,\n"
           "or a CSV file in the program's own format (then --measurement is needed: va, npn-output,\n"
           "...). A CSV does not say which resistors turned the readings into currents, nor how the\n"
           "curves were scaled: give them as they were set, or the values they decide are not\n"
           "available. Given for a record, they replace every curve's own. A model card of NPN curves\n"
           "needs --base-resistor as well; of N-MOS output curves each curve's --gate-voltage, and of\n"
           "NPN output curves --base-current may say each curve's: a list or range with one value for\n"
           "each curve, in the file's order.\n\n"
           "  --report FILE.json     write the curves and their parameters as a record (one FILE only)\n"
           "  --calibration FILE     form the curves anew from their readings, corrected by this\n"
           "                         calibration (a record's curves only: a CSV keeps no readings)\n"
           "  --plot FILE            draw the curves of every FILE, named by their files, to FILE.png,\n"
           "                         .jpg or .pdf\n";
    print_analyse_spice_help(out);
}

// The value rounded where its uncertainty says the digits stop meaning anything.
std::string value_text(const analysis::Parameter& p) {
    return analysis::value_with_uncertainty(*p.value, p.uncertainty);
}

// The fields whose resistors turn a measurement's readings into currents, as the table names
// them; for a measurement whose curves give a model card, the settings the card needs besides
// (the base resistor of an NPN, the gate voltage of an N-MOS output curve) and a family's stepped
// value, which its comments state; and the multipliers: what analyse takes on the command line.
std::vector<const measure::FieldInfo*> circuit_fields(const measure::Measurement& m) {
    std::vector<const measure::FieldInfo*> fields;
    const auto add = [&fields](const measure::FieldInfo* field) {
        if (field != nullptr && std::find(fields.begin(), fields.end(), field) == fields.end()) {
            fields.push_back(field);
        }
    };
    for (const std::optional<measure::Key> key : {m.sense.y, m.sense.x}) {
        add(key ? measure::field_with_key(m, *key) : nullptr);
    }
    const std::vector<const measure::FieldInfo*> card = work::card_settings(m);
    for (const measure::FieldInfo* field : card) {
        add(field);
    }
    if (!card.empty()) {
        add(stepped_field(m));
    }
    add(&measure::X_MULTIPLIER_FIELD);
    add(&measure::Y_MULTIPLIER_FIELD);
    return fields;
}

// Every option analyse takes for some measurement.
std::set<std::string> circuit_options() {
    std::set<std::string> options;
    for (const measure::Measurement* m : measure::all_measurements()) {
        for (const measure::FieldInfo* field : circuit_fields(*m)) {
            options.insert(std::string(field->option));
        }
    }
    return options;
}

// One value of `field` given as `text`, converted and checked by the measurement's rules as a
// curve command checks it.
double checked_value(const measure::Measurement& m, const measure::FieldInfo& field,
                     const std::string& text) {
    const auto value = measure::parse_field(field, text);
    if (!value) {
        throw InvalidInput("--" + std::string(field.option) + " '" + shown(text) + "' is not " +
                           measure::what_it_takes(field));
    }
    measure::FormValues values;
    values.set(field.key, *value);
    for (const measure::Rule& rule : m.rules) {
        if (rule.field == field.key && !rule.holds(values)) {
            throw InvalidInput("--" + std::string(field.option) + " " + shown(text) + " breaks the rule " +
                               std::string(rule.text));
        }
    }
    return *value;
}

// The resistors, multipliers and card settings given on the command line, checked by the
// measurement's rules as a curve command checks them, into every curve's settings, where the
// analysis looks for them; a family's stepped value, which differs from curve to curve, is given
// as a list or range with one value for each curve, in the file's order. InvalidInput when one
// does not convert or breaks a rule, is no setting of `m`, or gives another count of values.
void apply_circuit_options(work::Work& work, const measure::Measurement& m, const Options& opts) {
    const std::vector<const measure::FieldInfo*> own = circuit_fields(m);
    const measure::FieldInfo* stepped = stepped_field(m);
    for (const std::string& option : circuit_options()) {
        const auto text = opts.value(option);
        if (!text) {
            continue;
        }
        const auto field = std::find_if(
            own.begin(), own.end(), [&option](const measure::FieldInfo* f) { return f->option == option; });
        if (field == own.end()) {
            throw InvalidInput("--" + option + " is not a field of " + std::string(m.id) +
                               (measure::field_with_option(m, option) ? " that its analysis uses" : ""));
        }
        if (*field != stepped) {
            work.set_setting(option, checked_value(m, **field, *text));
            continue;
        }
        const std::vector<double> values = parse_stepped(
            option, *text, [&](const std::string& item) { return checked_value(m, **field, item); });
        const std::size_t curves = work.curves().size();
        if (values.size() != curves) {
            throw InvalidInput("--" + option + " " + shown(*text) + " gives " +
                               std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") +
                               " for " + std::to_string(curves) + (curves == 1 ? " curve" : " curves") +
                               ": one for each curve, in the file's order");
        }
        for (std::size_t i = 0; i < curves; ++i) {
            work.set_curve_setting(i, option, values[i]);
        }
    }
}

} // namespace

void print_parameters(std::ostream& out, const std::vector<analysis::Parameter>& parameters) {
    char line[256];
    for (const analysis::Parameter& p : parameters) {
        if (p.value) {
            std::snprintf(line, sizeof line, "  %-24s %-22s %-7s %s", p.name.c_str(), value_text(p).c_str(),
                          p.unit.c_str(), p.model.c_str());
            out << line << (p.note.empty() ? "" : "  (" + p.note + ")") << "\n";
        } else {
            std::snprintf(line, sizeof line, "  %-24s not available", p.name.c_str());
            out << line << (p.note.empty() ? "" : " (" + p.note + ")") << "\n";
        }
    }
}

namespace {

// One file's curves opened into a work of their measurement, with the resistors and multipliers
// given on the command line. Empty, with `code` set and the reason said, when it cannot be used.
std::optional<work::Work> open_work(Environment& env, const std::string& path, const std::string& id,
                                    const Options& opts,
                                    const std::optional<record::AppliedCalibration>& calibration, int& code) {
    const measure::Measurement* m = nullptr;
    record::Record r;
    code = EXIT_INVALID_INPUT;
    try {
        r = record::load_curves(path, id, env.stop);
    } catch (const record::ReadError& error) {
        fail(env, code, error.what());
        return std::nullopt;
    }
    // A stop that came while the file was parsed ends the command here, not after the table.
    if (env.stop.stop_requested()) {
        code = fail(env, stopped_status(env), "Stopped: the analysis was not finished");
        return std::nullopt;
    }
    if (r.measurement.empty()) {
        fail(env, code, path + ": a CSV file does not say what it measured: give --measurement");
        return std::nullopt;
    }
    m = measure::find_measurement(r.measurement);
    if (m == nullptr || m->kind != measure::ResultKind::Curve) {
        fail(env, code, path + ": a record of " + r.measurement + ", which has no curves");
        return std::nullopt;
    }
    if (r.curves.empty()) {
        fail(env, code, path + ": holds no curve");
        return std::nullopt;
    }

    work::Work work(*m);
    work.open(std::move(r));
    try {
        apply_circuit_options(work, *m, opts);
    } catch (const InvalidInput& error) {
        fail(env, code, "Invalid input value! " + std::string(error.what()));
        return std::nullopt;
    }
    if (calibration) {
        if (const auto refused = apply_analyse_calibration(work, *calibration)) {
            fail(env, code, "Invalid input value! --calibration: " + path + ": " + *refused);
            return std::nullopt;
        }
    }
    code = EXIT_OK;
    return work;
}

// The parameters of every curve; false when a stop came first.
bool print_table(Environment& env, const work::Work& work) {
    const measure::Measurement* m = &work.measurement();
    for (std::size_t i = 0; i < work.curves().size(); ++i) {
        if (env.stop.stop_requested()) {
            return false;
        }
        const record::LabelledCurve& c = work.curves()[i];
        // A plain run's curve has no label: the port it was measured on names it. Both come from
        // the file: shown, never obeyed by the terminal.
        const std::string& name = c.label.empty() ? c.port : c.label;
        env.out << "curve " << i + 1 << (name.empty() ? "" : ": " + files::printable(name)) << " ("
                << c.curve.x.size() << " points)\n";
        if (work.parameters(i).empty()) {
            env.out << "  no parameters for " << m->id << "\n";
        }
        print_parameters(env.out, work.parameters(i));
    }
    return true;
}

// Every file's curves in one figure. With several files each curve is named by its file (and its
// own label or number there), so the legend tells a measured curve from a simulated one.
int plot_curves(Environment& env, const std::string& plot,
                const std::vector<std::pair<std::string, const work::Work*>>& sources) {
    std::vector<std::vector<double>> X, Y;
    std::vector<std::string> labels;
    for (const auto& [path, work] : sources) {
        const std::string file = files::file_name(path);
        for (std::size_t i = 0; i < work->curves().size(); ++i) {
            const record::LabelledCurve& c = work->curves()[i];
            X.push_back(c.curve.x);
            Y.push_back(c.curve.y);
            std::string label = c.label;
            if (sources.size() > 1) {
                // A CSV's curves carry their file's name and number already ("diode.csv 1"): the
                // file's name is not said twice.
                const bool named_by_file = label == file + " " + std::to_string(i + 1);
                const std::string own = !label.empty() && !named_by_file ? label
                                        : work->curves().size() > 1      ? "curve " + std::to_string(i + 1)
                                                                         : std::string();
                label = own.empty() ? file : file + ": " + own;
            }
            labels.push_back(label);
        }
    }
    const measure::Measurement& m = sources.front().second->measurement();
    std::string error;
    if (!env.plot(plot, X, Y, labels, std::string(m.x_label), std::string(m.y_label), error)) {
        return fail(env, EXIT_OUTPUT_FAILED, "Could not save the plot! (" + plot + ": " + error + ")");
    }
    env.err << "Plot saved as " << plot << "\n";
    return EXIT_OK;
}

// The figure's file, checked before any file is read: a kind the plot writer draws, not a
// directory, none of the files read or written.
void check_plot(const Environment& env, const std::optional<std::string>& plot,
                const std::vector<std::string>& paths, const std::optional<std::string>& report) {
    if (!plot) {
        return;
    }
    if (!env.plot) {
        throw InvalidInput("--plot is not available here");
    }
    if (const auto refused = refuse_output_paths(std::nullopt, plot)) {
        throw InvalidInput(*refused);
    }
    for (const std::string& path : paths) {
        if (files::same_file(*plot, path)) {
            throw InvalidInput("--plot names '" + path + "', a FILE to analyse");
        }
    }
    if (report && files::same_file(*plot, *report)) {
        throw InvalidInput("--plot and --report name the same file");
    }
}

} // namespace

int analyse(Environment& env, const std::vector<std::string>& args) {
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
        print_help(env.out);
        return EXIT_OK;
    }
    if (args.empty() || args.front().rfind("--", 0) == 0) {
        throw UsageError("analyse needs the FILE to analyse first");
    }
    // The files come first, the options after them.
    const auto first_option =
        std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--", 0) == 0; });
    const std::vector<std::string> paths(args.begin(), first_option);
    std::set<std::string> valued = circuit_options();
    valued.insert({"measurement", "report", "plot", CALIBRATION_OPTION});
    valued.insert(std::begin(SPICE_OPTIONS), std::end(SPICE_OPTIONS));
    const Options opts(std::vector<std::string>(first_option, args.end()), valued,
                       {std::string(SPICE_ACCEPT_MISS)});
    const std::string id = opts.value("measurement").value_or("");
    const measure::Measurement* m = id.empty() ? nullptr : measure::find_measurement(id);
    if (!id.empty() && (m == nullptr || m->kind != measure::ResultKind::Curve)) {
        return fail(env, EXIT_INVALID_INPUT, "--measurement '" + shown(id) + "' is not a curve measurement");
    }
    const auto report = opts.value("report");
    if (report && *report == "-") {
        return fail(env, EXIT_INVALID_INPUT, "--report - would mix the record into the table: name a file");
    }
    if (report) {
        if (const auto refused = refuse_unwritable("--report", *report)) {
            return fail(env, EXIT_INVALID_INPUT, *refused);
        }
    }
    if (report && paths.size() > 1) {
        return fail(env, EXIT_INVALID_INPUT,
                    "--report writes the record of one FILE; " + std::to_string(paths.size()) +
                        " were given");
    }
    if (opts.value("spice") == "-") {
        return fail(env, EXIT_INVALID_INPUT, "--spice - would mix the card into the table: name a file");
    }
    std::vector<OtherFile> others{{"--report", report.value_or("")},
                                  {"--plot", opts.value("plot").value_or("")}};
    for (const std::string& path : paths) {
        others.emplace_back("FILE '" + path + "'", path);
    }
    const SpiceExport spice = read_spice_export(opts, others);
    check_plot(env, opts.value("plot"), paths, report);

    const std::optional<record::AppliedCalibration> calibration = analyse_calibration(env, opts);
    std::vector<work::Work> works;
    works.reserve(paths.size());
    for (const std::string& path : paths) {
        int code = EXIT_OK;
        std::optional<work::Work> work = open_work(env, path, id, opts, calibration, code);
        if (!work) {
            return code;
        }
        works.push_back(std::move(*work));
    }
    for (const work::Work& work : works) {
        if (opts.value("plot") && work.measurement().id != works.front().measurement().id) {
            return fail(env, EXIT_INVALID_INPUT,
                        "Invalid input value! --plot draws curves of one measurement; the files hold " +
                            std::string(works.front().measurement().id) + " and " +
                            std::string(work.measurement().id) + " curves");
        }
    }
    std::vector<std::pair<std::string, const work::Work*>> opened;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        if (paths.size() > 1) {
            env.out << (f == 0 ? "" : "\n") << files::printable(paths[f]) << ":\n";
        }
        if (!print_table(env, works[f])) {
            return fail(env, stopped_status(env), "Stopped: the analysis was not finished");
        }
        opened.emplace_back(paths[f], &works[f]);
    }
    if (const auto error = write_stream(env.out, "")) {
        return output_failed(env, *error);
    }
    if (report) {
        if (const int code = write_report_file(env, *report, record::write_record(works.front().to_record()));
            code != EXIT_OK) {
            return code;
        }
    }
    if (const auto plot = opts.value("plot")) {
        if (const int code = plot_curves(env, *plot, opened); code != EXIT_OK) {
            return code;
        }
    }
    return write_analysed_card(env, opened, spice);
}

} // namespace cli
