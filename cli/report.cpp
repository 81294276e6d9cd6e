/*
 * Carries out what --report, --reference and --tolerance ask of a curve command. read_curve_extras
 * checks the options and loads the reference into a CurveExtras; after the run,
 * finish_curve_extras has run_work combine it with the measured curves, writes the record and
 * turns the comparison into an exit status. Bad options leave as std::invalid_argument, while a
 * failed write or verdict comes back as a return code.
 */
#include "cli/report.h"

#include "cli/output.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "files/text.h"
#include "measure/form.h"

#include <cmath>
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

bool has_finite_point(const measure::Curve& curve) {
    // The index stops at the shorter of x and y, so a curve with unequal lengths is not read past
    // its end, and an empty one has no finite point.
    for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
        if (std::isfinite(curve.x[i]) && std::isfinite(curve.y[i])) {
            return true;
        }
    }
    return false;
}

} // namespace

void print_curve_extras_help(std::ostream& out) {
    out << "  --report FILE.json     write the run as a JSON record (curves, settings, parameters)\n"
           "  --reference FILE       compare the curve with the first curve of a record or CSV file\n"
           "  --tolerance PERCENT    with --reference: exit 9 when the deviation exceeds PERCENT of\n"
           "                         the reference's full scale, 10 when it cannot be judged against it\n";
}

CurveExtras read_curve_extras(const measure::Measurement& measurement, const Options& opts,
                              const std::stop_token& stop) {
    CurveExtras extras;
    extras.report = opts.value("report");
    extras.reference_path = opts.value("reference");
    // An absent --tolerance leaves tolerance_percent empty, which is different from a tolerance of
    // 0. The number is checked before the need for --reference, so a malformed value is what the
    // user hears of first.
    if (const auto text = opts.value("tolerance")) {
        const auto value = work::parse_tolerance(*text);
        if (!value) {
            throw std::invalid_argument("--tolerance '" + shown(*text) +
                                        "' is not a decimal number of at least 0");
        }
        if (!extras.reference_path) {
            throw std::invalid_argument("--tolerance needs --reference");
        }
        extras.tolerance_percent = value;
    }
    if (extras.report) {
        if (const auto refused = refuse_unwritable("--report", *extras.report)) {
            throw std::invalid_argument(*refused);
        }
        for (const char* other : {"output", "plot"}) {
            // A missing --output counts as "-", so "--report -" on its own is refused as a clash
            // with the CSV on standard output. A missing --plot becomes an empty path and is
            // skipped.
            const std::string path = opts.value(other).value_or(std::string(other) == "output" ? "-" : "");
            if (!path.empty() && same_file(*extras.report, path)) {
                throw std::invalid_argument("--report and --" + std::string(other) + " name the same file");
            }
        }
    }
    // The reference is loaded last, so a mistake in the other options is reported without reading
    // it.
    if (extras.reference_path) {
        try {
            record::Record reference = record::load_curves(*extras.reference_path, measurement.id, stop);
            if (reference.curves.empty()) {
                // Thrown as a ReadError so that the handler below puts "--reference" in front of
                // it, just as it does for errors from load_curves.
                throw record::ReadError(*extras.reference_path + ": holds no curve");
            }
            // Such a reference would fail every part compared with it, after measuring each.
            if (!has_finite_point(reference.curves.front().curve)) {
                throw record::ReadError(
                    *extras.reference_path +
                    ": its first curve has no point with a finite x and y to compare with");
            }
            // Only the first curve is kept; others in the file are dropped with the local record.
            extras.reference = std::move(reference.curves.front());
        } catch (const record::ReadError& error) {
            throw std::invalid_argument("--reference " + std::string(error.what()));
        }
    }
    return extras;
}

int write_report_file(Environment& env, const std::string& path, const std::string& content) {
    if (path == "-") {
        if (const auto error = write_stream(env.out, content)) {
            return output_failed(env, *error);
        }
        return EXIT_OK;
    }
    if (const auto error = files::write_output_file(path, content, env.stop)) {
        return fail(env, EXIT_OUTPUT_FAILED, "Could not save the report! (" + path + ": " + *error + ")");
    }
    // The notice goes to env.err, which leaves env.out to the data.
    env.err << "Report saved as " << files::printable(path) << "\n";
    return EXIT_OK;
}

work::Work run_work(const measure::Measurement& measurement, const work::RunSettings& run,
                    const std::vector<measure::LabelledCurve>& curves, const CurveExtras& extras) {
    work::Work work(measurement);
    // read_curve_extras sets reference only when reference_path is set, so the path can be
    // dereferenced here. A caller that fills CurveExtras itself must keep the two together.
    if (extras.reference) {
        work.add_references({*extras.reference}, files::file_name(*extras.reference_path));
        work.set_tolerance(extras.tolerance_percent);
    }
    // The reference and tolerance are in place before the run starts and its curves are added, so
    // each added curve meets a Work that already holds them.
    work.start_run(run);
    for (const measure::LabelledCurve& labelled : curves) {
        work.add_curve(labelled.curve, labelled.label);
    }
    return work;
}

int finish_curve_extras(Environment& env, const measure::Measurement& measurement,
                        const work::RunSettings& run, const std::vector<measure::LabelledCurve>& curves,
                        const CurveExtras& extras) {
    // Without a report or a reference there is nothing to do, and the code below takes the front
    // of the curve list, which needs at least one curve.
    if ((!extras.report && !extras.reference) || curves.empty()) {
        return EXIT_OK;
    }
    const work::Work work = run_work(measurement, run, curves, extras);
    if (extras.report) {
        // The record is written before the verdict is looked at, so a curve out of tolerance still
        // leaves its record behind. If the write fails, its code is returned and no comparison
        // line is printed.
        if (const int code = write_report_file(env, *extras.report, record::write_record(work.to_record()));
            code != EXIT_OK) {
            return code;
        }
    }
    // Only the first curve decides the exit status, also when the run measured a family.
    const std::optional<record::ComparisonRecord>& c = work.curves().front().comparison;
    if (!c) {
        return EXIT_OK;
    }
    // The comparison line is printed whatever the verdict, so a run without a tolerance still
    // shows its deviation.
    env.err << work::comparison_line(*c, work.curves().front().x_unit) << "\n";
    switch (work::verdict_of(*c)) {
    case work::Verdict::Fail:
        return EXIT_OUT_OF_TOLERANCE;
    case work::Verdict::CannotCompare:
        return EXIT_CANNOT_COMPARE;
    // No verdict ends like a pass: a comparison made without a tolerance is information, not a
    // failure.
    case work::Verdict::None:
    case work::Verdict::Pass:
        break;
    }
    return EXIT_OK;
}

} // namespace cli
