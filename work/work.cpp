/*
 * Curves, the parameters read off them and their families sit in stores that move together:
 * parameters_[i] belongs to curves_[i], and a family lists its curves by position in curves_, so
 * whatever drops or shifts curves has to renumber the rest. A run begins with start_run; each
 * add_curve then builds that curve's settings, compares it with the references loaded by then,
 * stores it and analyses it. Later changes to a setting or the calibration form a curve again from
 * its raw readings where it keeps them and read its parameters anew, but leave its stored
 * comparison as it was. Edits end in changed(), which raises the revision and lets go of an opened
 * record's header; open does its own bookkeeping.
 */
#include "work/work.h"

#include "analysis/propagation.h"
#include "files/numbers.h"
#include "measure/calibration.h"
#include "record/settings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <sstream>

namespace work {
namespace {

using measure::option_of;

// A value as typed: "1800", "0.02".
std::string shortest(double value) {
    // Without a precision, to_chars writes the fewest digits that read back to the same double,
    // whatever the locale, and 64 characters hold any such text. It writes no terminator, so the
    // returned end pointer gives the length.
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// A multiplier as a curve's settings hold it; 1 where they hold none.
double multiplier_of(const record::Settings& settings, std::string_view option) {
    return record::number_setting(settings, option).value_or(1);
}

std::vector<double> multiplied(const std::vector<double>& values, double multiplier) {
    std::vector<double> out(values);
    for (double& v : out) {
        v *= multiplier;
    }
    return out;
}

// A curve stored multiplied by 0 before curves kept their own units: nothing of its values is
// left to read.
bool values_lost(const record::LabelledCurve& c) {
    // One zero multiplier is enough, since a point needs both its x and its y. A curve that keeps
    // its readings loses nothing, because its values can be formed from them again.
    return c.curve.readings.empty() && (multiplier_of(c.settings, measure::X_MULTIPLIER_FIELD.option) == 0 ||
                                        multiplier_of(c.settings, measure::Y_MULTIPLIER_FIELD.option) == 0);
}

} // namespace

// Only the address is kept, so the measurement has to outlive this object and any copy of it, such
// as the one from() returns.
Work::Work(const measure::Measurement& measurement)
    : measurement_(&measurement) {}

// Searches the families in order and returns the first that lists the curve. The pointer goes into
// families_, so it holds only until the families next change.
const record::FamilyRecord* Work::family_of(std::size_t index) const {
    for (const record::FamilyRecord& family : families_) {
        if (std::find(family.curves.begin(), family.curves.end(), static_cast<int>(index)) !=
            family.curves.end()) {
            return &family;
        }
    }
    return nullptr;
}

const std::vector<analysis::Parameter>& Work::parameters(std::size_t index) const {
    // An index beyond the stored curves throws std::out_of_range.
    return parameters_.at(index);
}

// Resetting the count makes the next add_curve take the first stepped value again, and resetting
// run_family_ makes it open a family of its own, even when the new run steps through the same
// values as the last.
void Work::start_run(RunSettings run) {
    run_ = std::move(run);
    run_curves_ = 0;
    run_family_.reset();
}

std::size_t Work::add_curve(measure::Curve curve, std::string label) {
    measure::FormValues values = run_.values;
    // With stepped values 1600, 1700 and 1800, the third curve of the run finds run_curves_ at 2
    // and gets 1800. Beyond the end of the list the form's own value stands. The value goes into a
    // copy, so run_.values stays as the form gave it.
    if (measurement_->family && run_curves_ < run_.stepped.size()) {
        values.set(measurement_->family->stepped, run_.stepped[run_curves_]);
    }
    ++run_curves_;
    const std::size_t index = curves_.size();
    record::Settings settings =
        record::settings_of(*measurement_, values, run_.board, run_.seed, run_.part_seed);
    // The settings receive the constants as they apply to this measurement, because analyse later
    // reads the calibration back from the settings and not from the run.
    if (run_.calibration) {
        record::AppliedCalibration applied = *run_.calibration;
        applied.constants = measure::for_measurement(applied.constants, measurement_->id);
        record::put_calibration(settings, applied);
        // Formed again from its raw readings: a curve corrected already comes out the same.
        curve = calibrated_curve(*measurement_, values, curve, applied.constants);
    }
    // Has to come before the push_back below, which moves the curve and the settings away. The
    // temporary holds copies, and shown_curve applies the multipliers, because compare expects
    // values as shown while the store keeps them unmultiplied.
    std::optional<record::ComparisonRecord> comparison =
        compare(shown_curve({{}, curve, {}, {}, settings}), settings);
    curves_.push_back({std::move(label), std::move(curve), std::string(measure::x_unit(*measurement_)),
                       std::string(measure::y_unit(*measurement_)), std::move(settings), run_.port, run_.date,
                       std::move(comparison), run_.port_stable_name, run_.board_serial});
    // analyse writes into parameters_[index], so the slot must exist first.
    parameters_.emplace_back();
    analyse(index);
    // The family is recorded with its first curve: a run that measured none has none.
    if (run_.stepped.size() > 1 && measurement_->family && !run_family_) {
        families_.push_back(
            {std::string(option_of(*measurement_, measurement_->family->stepped)), run_.stepped, {}});
        // An index rather than a pointer: it stays good when families_ reallocates and when the
        // whole object is copied.
        run_family_ = families_.size() - 1;
    }
    if (run_family_) {
        families_[*run_family_].curves.push_back(static_cast<int>(index));
    }
    changed();
    return index;
}

// Cuts the curves and their parameters to the same length, then rebuilds the family list without
// the lost curves. The run's count of curves is not wound back, so a run that is to be measured
// again begins with start_run.
void Work::truncate(std::size_t count) {
    if (count >= curves_.size()) {
        return;
    }
    curves_.resize(count);
    parameters_.resize(count);
    // A family that lost every curve is no longer a measurement.
    std::vector<record::FamilyRecord> kept;
    // Dropping a family shifts the ones after it, so the run's family is found again by its place
    // among those kept. If it was dropped itself, this stays empty and the run's next curve opens
    // a new family.
    std::optional<std::size_t> run_family;
    for (std::size_t f = 0; f < families_.size(); ++f) {
        record::FamilyRecord family = std::move(families_[f]);
        // Cutting to 4 curves turns a family of curves 3, 4 and 5 into one of curve 3 alone; its
        // list of stepped values is left whole.
        std::erase_if(family.curves, [count](int j) { return static_cast<std::size_t>(j) >= count; });
        if (family.curves.empty()) {
            continue;
        }
        if (run_family_ == f) {
            run_family = kept.size();
        }
        kept.push_back(std::move(family));
    }
    families_ = std::move(kept);
    run_family_ = run_family;
    changed();
}

// Works on a full copy and removes the front of it, so the references, tolerance and run settings
// come along without being named.
Work Work::from(std::size_t first) const {
    Work part = *this;
    // A `first` beyond the end gives a part without curves instead of an erase past the end.
    first = std::min(first, curves_.size());
    part.curves_.erase(part.curves_.begin(), part.curves_.begin() + static_cast<std::ptrdiff_t>(first));
    part.parameters_.erase(part.parameters_.begin(),
                           part.parameters_.begin() + static_cast<std::ptrdiff_t>(first));
    for (auto& parameters : part.parameters_) {
        for (analysis::Parameter& p : parameters) {
            // Each parameter carries its curve's index, which has to follow the shift: after
            // from(3), what was curve 5 is curve 2.
            p.curve -= static_cast<int>(first);
        }
    }
    part.families_.clear();
    part.run_family_.reset();
    for (std::size_t f = 0; f < families_.size(); ++f) {
        record::FamilyRecord family = families_[f];
        // The lower indices go before the subtraction below, so no index can turn negative.
        std::erase_if(family.curves, [first](int j) { return static_cast<std::size_t>(j) < first; });
        for (int& j : family.curves) {
            j -= static_cast<int>(first);
        }
        if (!family.curves.empty()) {
            if (run_family_ == f) {
                part.run_family_ = part.families_.size();
            }
            part.families_.push_back(std::move(family));
        }
    }
    part.unchanged_from_.reset();
    // Drops the opened record's header from the copy, so a record made of the part gets the
    // current version and time rather than the date of the whole.
    part.changed();
    return part;
}

void Work::clear() {
    curves_.clear();
    parameters_.clear();
    families_.clear();
    run_family_.reset();
    changed();
}

measure::Curve Work::shown(std::size_t index) const {
    return shown_curve(curves_.at(index));
}

// The settings stay empty, which makes both multipliers count as 1: values put into such a curve
// are shown as they are.
record::LabelledCurve Work::unknown_curve() const {
    return {{}, {}, std::string(measure::x_unit(*measurement_)), std::string(measure::y_unit(*measurement_))};
}

void Work::resize(std::size_t count) {
    // Does nothing when the store is to grow, just as the loop below does nothing when it has
    // shrunk, so the two lines cover both directions.
    truncate(count);
    while (curves_.size() < count) {
        curves_.push_back(unknown_curve());
        parameters_.emplace_back();
        analyse(curves_.size() - 1);
        changed();
    }
}

// Replaces one axis only; the other keeps its values and its multiplier.
void Work::set_shown(std::size_t index, Axis axis, std::vector<double> values) {
    if (index >= curves_.size()) {
        resize(index + 1);
    }
    record::LabelledCurve& c = curves_[index];
    (axis == Axis::x ? c.curve.x : c.curve.y) = std::move(values);
    const std::string_view key =
        axis == Axis::x ? measure::X_MULTIPLIER_FIELD.option : measure::Y_MULTIPLIER_FIELD.option;
    // The given values already are the shown ones, so an old multiplier would be applied to them a
    // second time. Where the settings hold none, nothing is needed, since a missing multiplier
    // counts as 1.
    if (const auto it = c.settings.find(key); it != c.settings.end()) {
        it->second = 1.0;
    }
    // If the readings stayed, the next put_setting or set_calibration would form the curve from
    // them and overwrite the values just given.
    c.curve.readings = {};
    analyse(index);
    changed();
}

void Work::set_label(std::size_t index, std::string label) {
    if (index >= curves_.size()) {
        resize(index + 1);
    }
    // Giving a curve the label it already has must not count as a change, or saved work would look
    // unsaved and an opened record would lose its date.
    if (curves_[index].label != label) {
        curves_[index].label = std::move(label);
        changed();
    }
}

void Work::add_references(std::vector<record::LabelledCurve> curves, const std::string& file_name) {
    // Only the file that fills an empty list is remembered as the one to compare with. Later files
    // are appended behind it, and reference_file_curves_ marks where its curves end.
    if (references_.empty()) {
        reference_file_ = file_name;
        reference_file_curves_ = curves.size();
    }
    references_.reserve(references_.size() + curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        // A record's curve may have no label; the legend still says where it came from.
        if (curves[i].label.empty()) {
            // The second curve of an unlabelled good.csv becomes "good.csv 2".
            curves[i].label = file_name + " " + std::to_string(i + 1);
        }
        references_.push_back(std::move(curves[i]));
    }
}

void Work::clear_references() {
    references_.clear();
    reference_file_.clear();
    reference_file_curves_ = 0;
}

// A family's curve is compared with the curve of the first reference file measured at the same
// value of the stepped setting (a family against the family it should match); a file whose curves
// do not say their stepped values (a CSV file) offers its first curve.
std::optional<std::size_t> Work::reference_for(const record::Settings& settings, std::string& why) const {
    if (!measurement_->family) {
        return 0;
    }
    const measure::FamilyInfo& family = *measurement_->family;
    const std::string_view stepped = option_of(*measurement_, family.stepped);
    const std::optional<double> value = record::number_setting(settings, stepped);
    if (!value) {
        return 0;
    }
    // Tells a file that holds no stepped values at all, where the first curve will do, from one
    // that holds some but not the wanted one, where comparing with another would mislead.
    bool said = false;
    for (std::size_t k = 0; k < reference_file_curves_ && k < references_.size(); ++k) {
        const std::optional<double> at = record::number_setting(references_[k].settings, stepped);
        // The values must be exactly equal, with no tolerance. A curve at 1700 against references
        // at 1600 and 1800 matches neither; both set `said`, so the result is empty and `why`
        // names 1700. A reference without the setting never matches, because `value` is known to
        // be set here.
        if (at == value) {
            return k;
        }
        said = said || at.has_value();
    }
    if (!said) {
        return 0;
    }
    why = "no reference curve at " + shortest(*value) + " " + std::string(family.range.unit);
    return std::nullopt;
}

std::optional<record::ComparisonRecord> Work::compare(const measure::Curve& curve,
                                                      const record::Settings& settings) const {
    if (references_.empty()) {
        return std::nullopt;
    }
    record::ComparisonRecord c;
    c.reference = reference_file_;
    c.unit = measure::y_unit(*measurement_);
    c.tolerance_percent = tolerance_;
    std::string why;
    if (const std::optional<std::size_t> k = reference_for(settings, why)) {
        c.reference_curve = static_cast<int>(*k);
        // Which of the file's curves, where it has several.
        if (reference_file_curves_ > 1) {
            c.reference_label = references_[*k].label;
        }
        // Compared as both are shown, and deviations stated, and judged, to the step the curve's
        // own readings resolve there.
        c.comparison =
            analysis::compare_curves(curve, shown_curve(references_[*k]),
                                     analysis::converter_steps(curve_context(*measurement_, settings)));
    } else {
        // The index -1 says that no reference curve was chosen. The record is still returned, with
        // the reason in its note, so the comparison line can say why.
        c.reference_curve = -1;
        c.comparison.note = why;
    }
    // Taken from the same function that writes the comparison line, so the stored verdict and the
    // displayed text cannot disagree.
    c.pass = analysis::comparison_text(c.comparison, reference_name(c), c.unit,
                                       measure::x_unit(*measurement_), tolerance_)
                 .pass;
    return c;
}

// Goes through put_setting, which leaves the revision alone, so setting all curves counts as one
// change.
void Work::set_setting(const std::string& key, const record::Setting& value) {
    for (std::size_t j = 0; j < curves_.size(); ++j) {
        put_setting(j, key, value);
    }
    changed();
}

void Work::set_curve_setting(std::size_t index, const std::string& key, const record::Setting& value) {
    put_setting(index, key, value);
    changed();
}

// Works in a fixed order: rescale values that have no readings, store the setting, form the curve
// from its readings if it has them, read its parameters. An index beyond the curves throws before
// anything is altered.
void Work::put_setting(std::size_t j, const std::string& key, const record::Setting& value) {
    const bool x_multiplier = key == measure::X_MULTIPLIER_FIELD.option;
    const bool y_multiplier = key == measure::Y_MULTIPLIER_FIELD.option;
    const double* number = std::get_if<double>(&value);
    record::LabelledCurve& c = curves_.at(j);
    // A curve that keeps its readings has its values from them: a multiplier only says how it
    // is shown.
    if ((x_multiplier || y_multiplier) && number && c.curve.readings.empty()) {
        std::vector<double>& values = x_multiplier ? c.curve.x : c.curve.y;
        // Has to be read before the new value is stored below, as it is the old multiplier.
        const double shown_by = multiplier_of(c.settings, key);
        // The values as shown are what the multiplier was applied to; with a multiplier of 0
        // nothing of them is left to divide back.
        if (*number != 0 && std::isfinite(*number) && !values_lost(c)) {
            for (double& v : values) {
                // Keeps the shown value the same: 2 stored with multiplier 10 is shown as 20;
                // setting 4 stores 2 * 10 / 4 = 5, which is again shown as 20.
                v = v * shown_by / *number;
            }
        }
    }
    // Must precede the forming below, which takes its resistors from the settings, the new value
    // among them.
    c.settings[key] = value;
    if (!c.curve.readings.empty() && measurement_->formation) {
        const measure::FormValues values = record::form_values_of(*measurement_, c.settings);
        const analysis::CurveContext context = curve_context(*measurement_, c.settings);
        const auto calibration = record::calibration_in(c.settings);
        measure::Curve formed = calibration
                                    ? calibrated_curve(*measurement_, values, c.curve, calibration->constants)
                                    : measure::form_curve(measurement_->formation(values), c.curve.readings,
                                                          {context.x_sense_ohms, context.sense_ohms});
        // A result with another number of points is not taken: the curve keeps its former values,
        // though the setting stays stored.
        if (formed.x.size() == c.curve.x.size()) {
            c.curve = std::move(formed);
        }
    }
    analyse(j);
}

// Always starts from the raw readings, so a new calibration replaces the old one and is never
// applied on top of it.
std::size_t Work::set_calibration(const std::optional<record::AppliedCalibration>& calibration) {
    std::size_t formed = 0;
    // A measurement that takes no calibration returns before changed(), so the revision and an
    // opened record's date stay.
    if (!measure::calibrates(measurement_->id)) {
        return formed;
    }
    for (std::size_t j = 0; j < curves_.size(); ++j) {
        record::LabelledCurve& c = curves_[j];
        if (c.curve.readings.empty() || !measurement_->formation) {
            continue;
        }
        // Comes first so that, when `calibration` is empty, the settings no longer name the old
        // one; analyse would otherwise still widen the parameters by its uncertainties.
        record::drop_calibration(c.settings);
        const measure::FormValues values = record::form_values_of(*measurement_, c.settings);
        measure::Curve curve;
        if (calibration) {
            record::AppliedCalibration applied = *calibration;
            applied.constants = measure::for_measurement(applied.constants, measurement_->id);
            record::put_calibration(c.settings, applied);
            curve = calibrated_curve(*measurement_, values, c.curve, applied.constants);
        } else {
            const analysis::CurveContext context = curve_context(*measurement_, c.settings);
            curve = measure::form_curve(measurement_->formation(values), c.curve.readings,
                                        {context.x_sense_ohms, context.sense_ohms});
        }
        // The same guard as in put_setting; a curve it turns away is not counted in the result.
        if (curve.x.size() == c.curve.x.size()) {
            c.curve = std::move(curve);
            ++formed;
        }
        analyse(j);
    }
    changed();
    return formed;
}

record::Record Work::to_record() const {
    record::Record r;
    // The kept header has no curves, families or parameters left in it, as open moved or cleared
    // them; they are filled in below from the store.
    if (unchanged_from_) {
        r = *unchanged_from_;
    } else {
        r.measurement = std::string(measurement_->id);
        r.program_version = record::program_version();
        r.date = record::utc_now();
    }
    r.format_version = record::FORMAT_VERSION;
    r.curves = curves_;
    r.families = families_;
    // The lists of all curves are joined into one in curve order; each parameter still names its
    // curve by index.
    for (const auto& parameters : parameters_) {
        r.parameters.insert(r.parameters.end(), parameters.begin(), parameters.end());
    }
    return r;
}

// The record's measurement is not compared with this object's, so the caller has to open only
// records of the same one: the curves are analysed by the rules of measurement_. The comparisons
// stored with the curves are taken over as they are.
void Work::open(record::Record opened) {
    ++revision_;
    curves_ = std::move(opened.curves);
    families_ = std::move(opened.families);
    run_family_.reset();
    // Gives each curve an empty slot before analyse writes into it.
    parameters_.assign(curves_.size(), {});
    for (std::size_t j = 0; j < curves_.size(); ++j) {
        analyse(j);
    }
    unchanged_from_.reset();
    // Written by this very version: its parameters are the ones just read off again.
    if (opened.format_version == record::FORMAT_VERSION && opened.program_name == "vantrel" &&
        opened.program_version == record::program_version()) {
        // to_record appends the current parameters to this header, so any left in it would be
        // written twice.
        opened.parameters.clear();
        unchanged_from_ = std::move(opened);
    }
}

void Work::changed() {
    unchanged_from_.reset();
    ++revision_;
}

// Replaces the parameters of one curve. The slot in parameters_ must exist, and the settings must
// already be the current ones, since the multipliers, resistors and calibration are all read from
// them.
void Work::analyse(std::size_t index) {
    const record::LabelledCurve& c = curves_[index];
    const analysis::CurveContext context = curve_context(*measurement_, c.settings);
    // For a curve whose values are lost an empty curve is analysed, so that no parameters are read
    // off meaningless zeros.
    parameters_[index] = analysis::extract_parameters(values_lost(c) ? measure::Curve{} : c.curve, context,
                                                      static_cast<int>(index));
    // A calibrated curve: each constant's uncertainty joins the intervals, by how far the
    // parameters move when the curve is formed with that constant moved by it.
    const auto calibration = record::calibration_in(c.settings);
    if (!calibration || c.curve.readings.empty() || !measurement_->formation || values_lost(c)) {
        return;
    }
    const measure::FormValues values = record::form_values_of(*measurement_, c.settings);
    std::vector<std::vector<analysis::Parameter>> moved;
    // Each set of constants means forming the curve and extracting its parameters once more. The
    // context is the same as above, so the differences come from the calibration alone.
    for (const measure::Calibration& k : measure::moved_by_uncertainty(calibration->constants)) {
        moved.push_back(analysis::extract_parameters(calibrated_curve(*measurement_, values, c.curve, k),
                                                     context, static_cast<int>(index)));
    }
    analysis::add_moved_in_quadrature(parameters_[index], moved);
}

// Prints what can be worked out already, then what is missing. A file with too few steps gives no
// calibration, and the text is then just the list of steps to do.
std::string calibration_summary(const record::CalibrationFile& file) {
    std::ostringstream out;
    const auto estimate = [](const measure::Estimate& e) {
        return analysis::value_with_uncertainty(e.value, e.uncertainty);
    };
    const record::WorkedOut worked = record::work_out(file);
    if (worked.calibration) {
        const measure::Calibration& c = *worked.calibration;
        // A1 gets a line only when its constants could be worked out; until then the loop stops
        // after A0.
        for (std::size_t k = 0; k < (worked.a1 ? 2U : 1U); ++k) {
            out << "A" << k << ": offset " << estimate(c.adc[k].offset) << " codes, gain "
                << estimate(c.adc[k].gain) << "\n";
        }
        if (c.sense_ohms) {
            out << "sense resistance: " << estimate(*c.sense_ohms) << " ohm\n";
        }
    }
    const std::vector<measure::CalibrationStep> missing = record::missing_steps(file);
    if (missing.empty()) {
        out << "All steps measured: the calibration is complete.\n";
        return out.str();
    }
    out << "Still to measure:";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        out << (i ? ", " : " ") << measure::step_name(missing[i])
            << (missing[i] == measure::CalibrationStep::resistor ? " OHMS" : "");
    }
    out << "\n";
    return out.str();
}

measure::Curve calibrated_curve(const measure::Measurement& measurement, const measure::FormValues& values,
                                const measure::Curve& curve, const measure::Calibration& calibration) {
    if (curve.readings.empty() || !measurement.formation) {
        return curve;
    }
    // A measurement without a resistor for an axis, or a form that does not hold it, gives 0. The
    // has() test comes first so that a missing key is never looked up.
    const auto ohms_of = [&values](std::optional<measure::Key> key) {
        return key && values.has(*key) ? values[*key] : 0.0;
    };
    return measure::calibrated_curve(curve, measurement.formation(values),
                                     {ohms_of(measurement.sense.x), ohms_of(measurement.sense.y)},
                                     measure::for_measurement(calibration, measurement.id));
}

analysis::CurveContext curve_context(const measure::Measurement& measurement,
                                     const record::Settings& settings) {
    analysis::CurveContext context;
    context.measurement = std::string(measurement.id);
    context.x_multiplier = multiplier_of(settings, measure::X_MULTIPLIER_FIELD.option);
    context.y_multiplier = multiplier_of(settings, measure::Y_MULTIPLIER_FIELD.option);
    // An empty option name means that the measurement has no sense resistor for this axis; the
    // context then keeps its default. A resistor that is named but absent from the settings
    // becomes 0.
    if (const std::string_view y = option_of(measurement, measurement.sense.y); !y.empty()) {
        context.sense_ohms = record::number_setting(settings, y).value_or(0);
    }
    if (const std::string_view x = option_of(measurement, measurement.sense.x); !x.empty()) {
        context.x_sense_ohms = record::number_setting(settings, x).value_or(0);
    }
    return context;
}

// Only x and y are filled, so the result carries no readings and cannot be formed again; it is
// meant for display, export and comparison, not for the store.
measure::Curve shown_curve(const record::LabelledCurve& c) {
    return {multiplied(c.curve.x, multiplier_of(c.settings, measure::X_MULTIPLIER_FIELD.option)),
            multiplied(c.curve.y, multiplier_of(c.settings, measure::Y_MULTIPLIER_FIELD.option))};
}

// The verdict is the comparison line's own (analysis::comparison_text); a part that fails because
// there is nothing to measure the deviation against cannot be compared.
Verdict verdict_of(const record::ComparisonRecord& c) {
    // A comparison that was never judged gives None as well, even where a tolerance is recorded.
    if (!c.tolerance_percent || !c.pass) {
        return Verdict::None;
    }
    if (*c.pass) {
        return Verdict::Pass;
    }
    // Reached only when the line did not pass. It counts as out of tolerance only if there is both
    // a deviation and a percentage to hold against the limit.
    return c.comparison.max_deviation && c.comparison.max_percent ? Verdict::Fail : Verdict::CannotCompare;
}

std::optional<double> parse_tolerance(std::string_view text) {
    const std::optional<double> value = measure::parse_decimal(text);
    // A negative number such as "-0.5" is turned down in the same way as text that is no number,
    // while 0 is accepted.
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return value;
}

std::string reference_name(const record::ComparisonRecord& c) {
    // compare fills in the label only for a file with several curves, so for a single one the file
    // name stands alone.
    return c.reference_label.empty() ? c.reference : c.reference + " (" + c.reference_label + ")";
}

// Uses the tolerance kept in the comparison, not the one set now, so an earlier comparison still
// reads as it was judged.
std::string comparison_line(const record::ComparisonRecord& c, const std::string& x_unit) {
    return analysis::comparison_text(c.comparison, reference_name(c), c.unit, x_unit, c.tolerance_percent)
        .text;
}

} // namespace work
