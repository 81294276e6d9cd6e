#pragma once

// The user's work on one measurement, as both front ends keep it: the one store of curves. Each
// curve is kept as its measurement formed it, in the measurement's own units, with the readings
// it was formed from and what made it (the settings of its own run, the family's value for it,
// port, start time); the multipliers are how it is shown (the plot, the CSV file) and are applied
// only there. Beside the curves: the families they were measured in, the parameters read off
// each curve from its own settings, the reference curves and each curve's comparison with the
// first of them. The window's X/Y/labels lists are views of this store; the command line builds
// one for --report, --reference and `analyse`. Records are written from it and opened into it.

#include "analysis/analysis.h"
#include "measure/measurements.h"
#include "record/calibration.h"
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
    // Who the board was, where the system said (record::LabelledCurve keeps the same): the port's
    // stable name and its USB-serial bridge's serial number; empty when not known.
    std::string port_stable_name = {};
    std::string board_serial = {};
    std::optional<std::uint64_t> part_seed = {}; // the simulated board's part of a lot; empty: nominal
    // The calibration the run's curves were corrected by (calibrated_curve), which their settings
    // keep; empty: none.
    std::optional<record::AppliedCalibration> calibration = {};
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
    // Appends the run's next curve as the measurement formed it (not multiplied), works out its
    // parameters and compares it with the first reference. Returns its index.
    std::size_t add_curve(measure::Curve curve, std::string label);
    // Keeps the first `count` curves (a run that failed gives its curves back).
    void truncate(std::size_t count);
    // Drops every curve; the references stay.
    void clear();
    // The curves from `first` on, alone: the references, the tolerance and those curves' families
    // stay (a part of a session is the curves of its own run, whatever the screen holds besides).
    Work from(std::size_t first) const;

    // Curve `index` as it is shown and exported: multiplied by the multipliers of its settings.
    measure::Curve shown(std::size_t index) const;
    // Values given as they are to be shown, from outside a run (the window's X and Y lists): curve
    // `index`'s x (or y) becomes `values`, and its multiplier for that axis no longer applies; its
    // readings no longer form it and are dropped. Curves up to `index` that the store does not
    // have are added, with nothing known of how they were made.
    enum class Axis { x, y };
    void set_shown(std::size_t index, Axis axis, std::vector<double> values);
    void set_label(std::size_t index, std::string label);
    // Keeps the first `count` curves, or adds empty curves of unknown making up to `count`.
    void resize(std::size_t count);

    // Curves to compare new ones with, from the file `file_name`; the first is the one compared.
    void add_references(std::vector<record::LabelledCurve> curves, const std::string& file_name);
    void clear_references();
    const std::vector<record::LabelledCurve>& references() const { return references_; }
    const std::string& reference_file() const { return reference_file_; } // empty: none loaded
    std::optional<double> tolerance() const { return tolerance_; }
    // A verdict for every comparison from now on: within `percent` of the reference's full scale.
    void set_tolerance(std::optional<double> percent) { tolerance_ = percent; }
    // The comparison of `curve` as shown, measured with `settings`, with the first reference file:
    // with its first curve, or, for a family's curve, with the file's curve measured at the same
    // stepped value; where the file's curves say their stepped values and none is this curve's,
    // it cannot be compared ("no reference curve at 1800 mV"). Empty when no reference is loaded.
    // The settings also say how fine the curve's readings are (resistors, multipliers).
    std::optional<record::ComparisonRecord> compare(const measure::Curve& curve,
                                                    const record::Settings& settings = {}) const;

    // Sets the setting `key` of every stored curve to `value` (the command line's resistors and
    // multipliers, for files that do not say them) and reads each curve's parameters again. For a
    // curve without its readings (a CSV file's, an older record's), a multiplier says how its
    // values were shown: they are taken as shown, divided by it. A curve that keeps its readings
    // is formed from them anew with the resistors set; a multiplier only changes how it is shown.
    void set_setting(const std::string& key, const record::Setting& value);
    // The same for stored curve `index` alone: a family's stepped value, which differs from curve
    // to curve.
    void set_curve_setting(std::size_t index, const std::string& key, const record::Setting& value);

    // Forms every curve that keeps its readings anew from them with `calibration` applied (as it
    // applies to the measurement), or with none, and reads its parameters again; its settings keep
    // which calibration it is. Curves without readings are left as they are. Returns how many
    // curves were formed anew.
    std::size_t set_calibration(const std::optional<record::AppliedCalibration>& calibration);

    // The work as a record. A record opened from this very version and not changed since keeps
    // its date; any other gets the program's version and the time now.
    record::Record to_record() const;
    // Puts the record's curves and families in place of the stored ones (the references stay)
    // and reads each curve's parameters off it again.
    void open(record::Record opened);

    // Counts every change of the stored curves: work saved at one count and unchanged since is
    // still the count.
    std::uint64_t revision() const { return revision_; }

private:
    void changed();
    void analyse(std::size_t index);
    void put_setting(std::size_t index, const std::string& key, const record::Setting& value);
    record::LabelledCurve unknown_curve() const;
    // The index of the reference curve for a curve with these settings; empty, with `why`, when
    // the file has none to compare it with.
    std::optional<std::size_t> reference_for(const record::Settings& settings, std::string& why) const;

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
    std::uint64_t revision_ = 0;
};

// What a calibration file's steps work out so far, a line each: "A0: offset 4.1 ± 0.3 codes, gain
// 1.0199 ± 0.0002", A1 likewise once the shorted step is in, "sense resistance: ..." with the
// resistor step; then "All steps measured: ..." or "Still to measure: short, resistor OHMS".
// std::invalid_argument, naming the step, when a step's readings do not work out.
std::string calibration_summary(const record::CalibrationFile& file);

// What the analysis needs to know of how a curve was measured: the multipliers and the
// resistors the measurement table names for its currents, as its settings hold them.
// `curve` formed anew from its readings, with `calibration` applied as it applies to `measurement`
// and the resistors of `values`; the curve as it is when it keeps no readings or the measurement
// forms none.
measure::Curve calibrated_curve(const measure::Measurement& measurement, const measure::FormValues& values,
                                const measure::Curve& curve, const measure::Calibration& calibration);

analysis::CurveContext curve_context(const measure::Measurement& measurement,
                                     const record::Settings& settings);

// The curve multiplied by the multipliers its settings hold: as it is shown and exported.
measure::Curve shown_curve(const record::LabelledCurve& curve);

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
// The reference a comparison speaks of: its file, and the curve's label where the file has
// several ("family.json (U_g = 1600 mV)").
std::string reference_name(const record::ComparisonRecord& comparison);

} // namespace work
