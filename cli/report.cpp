#include "cli/report.h"

#include "files/output_file.h"
#include "files/read_file.h"
#include "measure/form.h"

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

int finish_curve_extras(Environment& env, const measure::Measurement& measurement,
                        const work::RunSettings& run, const std::vector<measure::LabelledCurve>& curves,
                        const CurveExtras& extras) {
    if ((!extras.report && !extras.reference) || curves.empty()) {
        return EXIT_OK;
    }
    work::Work work(measurement);
    if (extras.reference) {
        work.add_references({*extras.reference}, files::file_name(*extras.reference_path));
        work.set_tolerance(extras.tolerance_percent);
    }
    work.start_run(run);
    for (const measure::LabelledCurve& labelled : curves) {
        work.add_curve(labelled.curve, labelled.label);
    }
    if (extras.report) {
        if (const int code = write_report_file(env, *extras.report, record::write_record(work.to_record()));
            code != EXIT_OK) {
            return code;
        }
    }
    const std::optional<record::ComparisonRecord>& c = work.curves().front().comparison;
    if (!c) {
        return EXIT_OK;
    }
    env.err << work::comparison_line(*c, work.curves().front().x_unit) << "\n";
    return c->pass && !*c->pass ? EXIT_OUT_OF_TOLERANCE : EXIT_OK;
}

} // namespace cli
