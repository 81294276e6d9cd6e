#include "cli/report.h"

#include "files/output_file.h"
#include "measure/form.h"
#include "record/settings.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace cli {
namespace {

// "-" is standard output, which no file name reaches.
bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") {
        return a == b;
    }
    return files::same_file(a, b);
}

std::string number(double value) {
    std::ostringstream out;
    out.precision(3);
    out << std::fixed << value;
    return out.str();
}

std::string deviation_line(const std::string& reference, const record::ComparisonRecord& c,
                           const std::string& x_unit) {
    const analysis::Comparison& d = c.comparison;
    if (!d.max_deviation) {
        return "No comparison with " + reference + ": " + d.note;
    }
    const std::string unit = c.unit.empty() ? "" : " " + c.unit;
    std::string line = "Deviation from " + reference + ": max " + number(*d.max_deviation) + unit;
    if (d.max_percent) {
        line += " (" + number(*d.max_percent) + " %)";
    }
    line += ", rms " + number(*d.rms_deviation) + unit;
    if (d.rms_percent) {
        line += " (" + number(*d.rms_percent) + " %)";
    }
    line += " over " + number(d.overlap_from) + " to " + number(d.overlap_to) +
            (x_unit.empty() ? "" : " " + x_unit);
    if (!d.max_percent) {
        line += "; " + d.note;
    }
    return line;
}

} // namespace

void print_curve_extras_help(std::ostream& out) {
    out << "  --report FILE.json     write the run as a JSON record (curves, settings, parameters)\n"
           "  --reference FILE       compare the curve with the first curve of a record or CSV file\n"
           "  --tolerance PERCENT    with --reference: exit 9 when the deviation exceeds PERCENT of\n"
           "                         the reference's full scale\n";
}

CurveExtras read_curve_extras(const measure::Measurement& measurement, const Options& opts) {
    CurveExtras extras;
    extras.report = opts.value("report");
    extras.reference_path = opts.value("reference");
    if (const auto text = opts.value("tolerance")) {
        const auto value = measure::parse_decimal(*text);
        if (!value || *value < 0) {
            throw std::invalid_argument("--tolerance '" + *text + "' is not a decimal number of at least 0");
        }
        if (!extras.reference_path) {
            throw std::invalid_argument("--tolerance needs --reference");
        }
        extras.tolerance_percent = value;
    }
    if (extras.report) {
        for (const char* other : {"output", "plot"}) {
            const std::string path = opts.value(other).value_or(std::string(other) == "output" ? "-" : "");
            if (!path.empty() && same_file(*extras.report, path)) {
                throw std::invalid_argument("--report and --" + std::string(other) + " name the same file");
            }
        }
    }
    if (extras.reference_path) {
        try {
            record::Record reference = record::load_curves(*extras.reference_path, measurement.id);
            if (reference.curves.empty()) {
                throw record::ReadError(*extras.reference_path + ": holds no curve");
            }
            extras.reference = std::move(reference.curves.front());
        } catch (const record::ReadError& error) {
            throw std::invalid_argument("--reference " + std::string(error.what()));
        }
    }
    return extras;
}

int write_report_file(Environment& env, const std::string& path, const std::string& content) {
    if (path == "-") {
        env.out << content << std::flush;
        return EXIT_OK;
    }
    if (const auto error = files::write_output_file(path, content)) {
        env.err << "vantrel-cli: Could not save the report! (" << path << ": " << *error << ")\n";
        return EXIT_OUTPUT_FAILED;
    }
    env.err << "Report saved as " << path << "\n";
    return EXIT_OK;
}

int finish_curve_extras(Environment& env, const measure::Measurement& measurement, const Options& opts,
                        const measure::FormValues& values, const measure::BoardSettings& board,
                        const std::vector<measure::LabelledCurve>& curves, const CurveExtras& extras) {
    if ((!extras.report && !extras.reference) || curves.empty()) {
        return EXIT_OK;
    }
    record::Record r;
    r.measurement = std::string(measurement.id);
    r.program_version = record::program_version();
    r.date = record::utc_now();
    r.port = opts.value("port").value_or("");
    r.settings = record::settings_of(measurement, values, board);
    if (opts.flag("simulate")) {
        r.settings["simulate"] = true;
        r.settings["seed"] =
            static_cast<double>(measure::parse_integer(opts.value("seed").value_or("1")).value_or(1));
    }
    for (const measure::LabelledCurve& labelled : curves) {
        // A plain run's curve is named after the port it was measured on.
        r.curves.push_back({labelled.label.empty() ? r.port : labelled.label, labelled.curve,
                            record::unit_of(measurement.x_label), record::unit_of(measurement.y_label)});
    }
    for (std::size_t i = 0; i < curves.size(); ++i) {
        for (analysis::Parameter& p :
             analysis::extract_parameters(curves[i].curve, record::curve_context(r), static_cast<int>(i))) {
            r.parameters.push_back(std::move(p));
        }
    }
    const measure::Curve& curve = curves.front().curve;
    if (extras.reference) {
        record::ComparisonRecord c;
        c.reference = *extras.reference_path;
        c.unit = r.curves[0].y_unit;
        c.comparison = analysis::compare_curves(curve, extras.reference->curve);
        c.tolerance_percent = extras.tolerance_percent;
        if (c.tolerance_percent) {
            c.pass = c.comparison.max_percent && *c.comparison.max_percent <= *c.tolerance_percent;
        }
        r.comparison = c;
    }
    if (extras.report) {
        if (const int code = write_report_file(env, *extras.report, record::write_record(r));
            code != EXIT_OK) {
            return code;
        }
    }
    if (!r.comparison) {
        return EXIT_OK;
    }
    const record::ComparisonRecord& c = *r.comparison;
    std::string verdict;
    if (c.pass) {
        std::ostringstream tolerance;
        tolerance << *c.tolerance_percent;
        verdict =
            (*c.pass ? "; within " : "; OUT OF TOLERANCE (") + tolerance.str() + " %" + (*c.pass ? "" : ")");
    }
    env.err << deviation_line(c.reference, c, r.curves[0].x_unit) << verdict << "\n";
    return c.pass && !*c.pass ? EXIT_OUT_OF_TOLERANCE : EXIT_OK;
}

} // namespace cli
