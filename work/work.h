#pragma once

// The user's work on one measurement, as both front ends keep it: the stored curves, each with
// what made it (the settings of its own run, the family's value for it, port, start time), the
// families they were measured in, the parameters read off each curve from its own settings, the
// reference curves and each curve's comparison with the first of them. The window keeps its
// X/Y/labels store beside this and lets it follow; the command line builds one for --report,
// --reference and `analyse`. Records are written from it and opened into it.

#include "analysis/analysis.h"
#include "measure/measurements.h"
#include "record/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace work {

// How one run measures: what its curves will carry.
struct RunSettings {
    measure::FormValues values; // the form as read; the stepped field holds the first curve's value
    measure::BoardSettings board;
    std::string port;
    std::optional<std::uint64_t> seed; // the simulated board's noise seed; empty for real hardware
    std::vector<double> stepped;       // a family's values; none, or one, for a plain run
    std::string date;                  // when the run started, UTC
};

class Work {
public:
    explicit Work(const measure::Measurement& measurement);

    const measure::Measurement& measurement() const { return *measurement_; }

    // The stored curves in the order measured, and the families some of them belong to.
    const std::vector<record::LabelledCurve>& curves() const { return curves_; }
    const std::vector<record::FamilyRecord>& families() const { return families_; }
    // The family curve `index` was measured in; nullptr for a plain run's curve.
    const record::FamilyRecord* family_of(std::size_t index) const;
    // The parameters of curve `index`, read off it with its own settings.
    const std::vector<analysis::Parameter>& parameters(std::size_t index) const;

    // The curves added next belong to this run: curve k of it carries the run's settings with
    // the stepped field at its k-th value. A run of several values is recorded as a family.
    void start_run(RunSettings run);
    // Appends the run's next curve, already scaled, works out its parameters and compares it with
    // the first reference. Returns its index.
    std::size_t add_curve(measure::Curve curve, std::string label);
    // Keeps the first `count` curves (a run that failed gives its curves back).
    void truncate(std::size_t count);
    // Drops every curve; the references stay.
    void clear();
    // Takes the curves' data and labels from a store that was changed beside the model: curves
    // whose data changed are analysed again, curves the model did not know have no settings.
    void follow(const std::vector<std::vector<double>>& X, const std::vector<std::vector<double>>& Y,
                const std::vector<std::string>& labels);

    // Curves to compare new ones with, from the file `file_name`; the first is the one compared.
    void add_references(std::vector<record::LabelledCurve> curves, const std::string& file_name);
    void clear_references();
    const std::vector<record::LabelledCurve>& references() const { return references_; }
    // A verdict for every comparison from now on: within `percent` of the reference's full scale.
    void set_tolerance(std::optional<double> percent) { tolerance_ = percent; }
    // The comparison of `curve`, measured with `settings`, with the first reference file: with its
    // first curve, or, for a family's curve, with the file's curve measured at the same stepped
    // value. Empty when no reference is loaded. The settings also say how fine the curve's readings
    // are (resistors, multipliers).
    std::optional<record::ComparisonRecord> compare(const measure::Curve& curve,
                                                    const record::Settings& settings = {}) const;

    // Sets the setting `key` of every stored curve to `value` (the command line's resistors and
    // multipliers, for files that do not say them) and reads each curve's parameters again.
    void set_setting(const std::string& key, const record::Setting& value);

    // The work as a record. A record opened from this very version and not changed since keeps
    // its date; any other gets the program's version and the time now.
    record::Record to_record() const;
    // Puts the record's curves and families in place of the stored ones (the references stay)
    // and reads each curve's parameters off it again.
    void open(record::Record opened);

private:
    void changed();
    void analyse(std::size_t index);
    std::size_t reference_for(const record::Settings& settings) const;

    const measure::Measurement* measurement_;
    std::vector<record::LabelledCurve> curves_;
    std::vector<std::vector<analysis::Parameter>> parameters_; // by curve
    std::vector<record::FamilyRecord> families_;
    std::vector<record::LabelledCurve> references_;
    std::string reference_file_;
    std::size_t reference_file_curves_ = 0; // how many of the references came from that file
    std::optional<double> tolerance_;
    RunSettings run_;
    std::size_t run_curves_ = 0;                   // curves the run has added
    std::optional<std::size_t> run_family_;        // its family's index in families_
    std::optional<record::Record> unchanged_from_; // the header of the record opened, while unchanged
};

// What the analysis needs to know of how a curve was measured: the multipliers and the
// resistors the measurement table names for its currents, as its settings hold them.
analysis::CurveContext curve_context(const measure::Measurement& measurement,
                                     const record::Settings& settings);

// The verdict of a comparison's line against its tolerance: None without a tolerance; Pass or
// Fail as the line says; CannotCompare where there is no deviation to judge, or no share of the
// reference's full scale to give it as (no common x range, a deviation that is no finite number, a
// reference that is zero throughout beyond one converter step): never a pass, and not out of
// tolerance either (the line says it cannot be judged; the command line's exit status is 10).
enum class Verdict { None, Pass, Fail, CannotCompare };
Verdict verdict_of(const record::ComparisonRecord& comparison);

// A tolerance as typed: a finite decimal number of at least 0, in percent of the reference's
// full scale; empty when the text is not one.
std::optional<double> parse_tolerance(std::string_view text);

// The one line both front ends show for a comparison (analysis::comparison_text): "Against
// reference good.json: max 0.121 mA (1.3 %), RMS 0.040 mA (0.43 %) over 1.6 to 3299.2 mV", each
// number to the place of one converter step, or "No comparison with reference good.json: no common
// x range"; with a tolerance, "; within 5 %", "; OUT OF TOLERANCE (5 %)" or "; cannot be judged
// against 5 %" after it, and a word when the deviation is within the readings' resolution.
std::string comparison_line(const record::ComparisonRecord& comparison, const std::string& x_unit);

} // namespace work
