#include "cli/analyse.h"

#include "cli/options.h"
#include "cli/report.h"
#include "measure/measurements.h"
#include "record/record.h"
#include "record/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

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
           "Given for a record, they replace the record's own.\n";
}

// The value rounded where its uncertainty says the digits stop meaning anything.
std::string value_text(const analysis::Parameter& p) {
    return analysis::value_with_uncertainty(*p.value, p.uncertainty);
}

// The resistors and multipliers given on the command line, into the record's settings, where
// the analysis looks for them. A message when one does not convert.
std::optional<std::string> apply_circuit_options(record::Record& r, const Options& opts) {
    const measure::Measurement* m = measure::find_measurement(r.measurement);
    std::vector<std::pair<std::string, std::string>> keys{
        {"x-multiplier", std::string(measure::X_MULTIPLIER_KEY)},
        {"y-multiplier", std::string(measure::Y_MULTIPLIER_KEY)}};
    for (const measure::FieldSpec& field : m ? m->fields : std::vector<measure::FieldSpec>{}) {
        if (field.kind == measure::FieldKind::Decimal && field.option.ends_with("resistor")) {
            keys.emplace_back(field.option, field.key);
        }
    }
    for (const auto& [option, key] : keys) {
        if (const auto text = opts.value(option)) {
            const auto value = measure::parse_decimal(*text);
            if (!value) {
                return "--" + option + " '" + *text + "' is not a finite decimal number";
            }
            r.settings[key] = *value;
        }
    }
    for (const std::string option : {"resistor", "base-resistor", "collector-resistor", "drain-resistor"}) {
        const bool known =
            std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == option; });
        if (opts.value(option) && !known) {
            return "--" + option + " is not a field of " + r.measurement;
        }
    }
    return std::nullopt;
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
    const Options opts(std::vector<std::string>(args.begin() + 1, args.end()),
                       {"measurement", "report", "resistor", "base-resistor", "collector-resistor",
                        "drain-resistor", "x-multiplier", "y-multiplier"},
                       {});
    const std::string id = opts.value("measurement").value_or("");
    const measure::Measurement* m = id.empty() ? nullptr : measure::find_measurement(id);
    if (!id.empty() && (m == nullptr || m->kind != measure::ResultKind::Curve)) {
        return refuse(env, EXIT_INVALID_INPUT, "--measurement '" + id + "' is not a curve measurement");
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
    if (const auto report = opts.value("report"); report && *report == "-") {
        return refuse(env, EXIT_INVALID_INPUT, "--report - would mix the record into the table: name a file");
    }

    if (const std::optional<std::string> refused = apply_circuit_options(r, opts)) {
        return refuse(env, EXIT_INVALID_INPUT, *refused);
    }
    r.parameters.clear();
    const analysis::CurveContext context = record::curve_context(r);
    for (std::size_t i = 0; i < r.curves.size(); ++i) {
        const auto found = analysis::extract_parameters(r.curves[i].curve, context, static_cast<int>(i));
        r.parameters.insert(r.parameters.end(), found.begin(), found.end());
    }
    for (std::size_t i = 0; i < r.curves.size(); ++i) {
        env.out << "curve " << i + 1 << (r.curves[i].label.empty() ? "" : ": " + r.curves[i].label) << " ("
                << r.curves[i].curve.x.size() << " points)\n";
        std::vector<analysis::Parameter> own;
        for (const analysis::Parameter& p : r.parameters) {
            if (p.curve == static_cast<int>(i)) {
                own.push_back(p);
            }
        }
        if (own.empty()) {
            env.out << "  no parameters for " << r.measurement << "\n";
        }
        print_parameters(env.out, own);
    }
    env.out << std::flush;
    if (const auto report = opts.value("report")) {
        if (r.program_version.empty()) {
            r.program_version = record::program_version();
            r.date = record::utc_now();
        }
        return write_report_file(env, *report, record::write_record(r));
    }
    return EXIT_OK;
}

} // namespace cli
