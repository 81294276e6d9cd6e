#include "cli/analyse.h"

#include "cli/options.h"
#include "cli/report.h"
#include "measure/measurements.h"
#include "record/record.h"
#include "work/work.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

namespace cli {
namespace {

void print_help(std::ostream& out) {
    out << "Usage: vantrel-cli analyse FILE [--measurement ID] [--report FILE.json]\n"
           "                           [--resistor R | --base-resistor R --collector-resistor R |\n"
           "                            --drain-resistor R] [--x-multiplier X] [--y-multiplier Y]\n\n"
           "Works out the parameters of the curves in FILE again: a record written by --report, or a\n"
           "CSV file in the program's own format (then --measurement is needed: va, npn-output, ...).\n"
           "A CSV does not say which resistors turned the readings into currents, nor how the curves\n"
           "were scaled: give them as they were set, or the values they decide are not available.\n"
           "Given for a record, they replace every curve's own.\n";
}

// The value rounded where its uncertainty says the digits stop meaning anything.
std::string value_text(const analysis::Parameter& p) {
    return analysis::value_with_uncertainty(*p.value, p.uncertainty);
}

// The fields whose resistors turn a measurement's readings into currents, as the table names
// them, and the multipliers: what analyse takes on the command line.
std::vector<const measure::FieldSpec*> circuit_fields(const measure::Measurement& m) {
    std::vector<const measure::FieldSpec*> fields;
    for (std::string_view key : {m.sense.y, m.sense.x}) {
        if (const measure::FieldSpec* field = key.empty() ? nullptr : measure::field_with_key(m, key)) {
            fields.push_back(field);
        }
    }
    fields.push_back(&measure::X_MULTIPLIER_FIELD);
    fields.push_back(&measure::Y_MULTIPLIER_FIELD);
    return fields;
}

// Every option analyse takes for some measurement.
std::set<std::string> circuit_options() {
    std::set<std::string> options;
    for (const measure::Measurement* m : measure::all_measurements()) {
        for (const measure::FieldSpec* field : circuit_fields(*m)) {
            options.insert(std::string(field->option));
        }
    }
    return options;
}

// The resistors and multipliers given on the command line, checked by the measurement's rules
// as a curve command checks them, into every curve's settings, where the analysis looks for
// them. InvalidInput when one does not convert or breaks a rule, or is no setting of `m`.
void apply_circuit_options(work::Work& work, const measure::Measurement& m, const Options& opts) {
    const std::vector<const measure::FieldSpec*> own = circuit_fields(m);
    for (const std::string& option : circuit_options()) {
        const auto text = opts.value(option);
        if (!text) {
            continue;
        }
        const auto field = std::find_if(
            own.begin(), own.end(), [&option](const measure::FieldSpec* f) { return f->option == option; });
        if (field == own.end()) {
            throw InvalidInput("--" + option + " is not a field of " + std::string(m.id) +
                               (measure::field_with_option(m, option) ? " that its analysis uses" : ""));
        }
        const auto value = measure::parse_field(**field, *text);
        if (!value) {
            throw InvalidInput("--" + option + " '" + *text + "' is not " + measure::what_it_takes(**field));
        }
        measure::FormValues values;
        values.set((*field)->key, *value);
        for (const measure::Rule& rule : m.rules) {
            if (rule.field == (*field)->key && !rule.holds(values)) {
                throw InvalidInput("--" + option + " " + *text + " breaks the rule " +
                                   std::string(rule.text));
            }
        }
        work.set_setting(option, *value);
    }
}

int refuse(Environment& env, int code, const std::string& message) {
    env.err << "vantrel-cli: " << message << "\n";
    return code;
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

int analyse(Environment& env, const std::vector<std::string>& args) {
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
        print_help(env.out);
        return EXIT_OK;
    }
    if (args.empty() || args.front().rfind("--", 0) == 0) {
        throw UsageError("analyse needs the FILE to analyse first");
    }
    const std::string path = args.front();
    std::set<std::string> valued = circuit_options();
    valued.insert({"measurement", "report"});
    const Options opts(std::vector<std::string>(args.begin() + 1, args.end()), valued, {});
    const std::string id = opts.value("measurement").value_or("");
    const measure::Measurement* m = id.empty() ? nullptr : measure::find_measurement(id);
    if (!id.empty() && (m == nullptr || m->kind != measure::ResultKind::Curve)) {
        return refuse(env, EXIT_INVALID_INPUT, "--measurement '" + id + "' is not a curve measurement");
    }
    if (const auto report = opts.value("report"); report && *report == "-") {
        return refuse(env, EXIT_INVALID_INPUT, "--report - would mix the record into the table: name a file");
    }

    record::Record r;
    try {
        r = record::load_curves(path, id);
    } catch (const record::ReadError& error) {
        return refuse(env, EXIT_INVALID_INPUT, error.what());
    }
    if (r.measurement.empty()) {
        return refuse(env, EXIT_INVALID_INPUT,
                      path + ": a CSV file does not say what it measured: give --measurement");
    }
    m = measure::find_measurement(r.measurement);
    if (m == nullptr || m->kind != measure::ResultKind::Curve) {
        return refuse(env, EXIT_INVALID_INPUT,
                      path + ": a record of " + r.measurement + ", which has no curves");
    }
    if (r.curves.empty()) {
        return refuse(env, EXIT_INVALID_INPUT, path + ": holds no curve");
    }

    work::Work work(*m);
    work.open(std::move(r));
    try {
        apply_circuit_options(work, *m, opts);
    } catch (const InvalidInput& error) {
        return refuse(env, EXIT_INVALID_INPUT, "Invalid input value! " + std::string(error.what()));
    }
    for (std::size_t i = 0; i < work.curves().size(); ++i) {
        const record::LabelledCurve& c = work.curves()[i];
        // A plain run's curve has no label: the port it was measured on names it.
        const std::string& name = c.label.empty() ? c.port : c.label;
        env.out << "curve " << i + 1 << (name.empty() ? "" : ": " + name) << " (" << c.curve.x.size()
                << " points)\n";
        if (work.parameters(i).empty()) {
            env.out << "  no parameters for " << m->id << "\n";
        }
        print_parameters(env.out, work.parameters(i));
    }
    env.out << std::flush;
    if (const auto report = opts.value("report")) {
        return write_report_file(env, *report, record::write_record(work.to_record()));
    }
    return EXIT_OK;
}

} // namespace cli
