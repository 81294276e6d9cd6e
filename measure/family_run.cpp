// What a measurement does with its family, and the fields a run of it reads.

#include "measure/measurements.h"

#include "communication/errors.h"

#include <cctype>
#include <charconv>

namespace measure {

using communication::SerialLink;

namespace {

// Why a curve of a family failed, in words that can follow "curve 3 of 4: ".
std::string why_curve_failed(const communication::ValidationError& error) {
    // The pointer form of the cast gives null for other errors. BaseCurrentOutOfReach has its own
    // wording; other messages only get their first letter lowered to fit after the colon.
    if (const auto* reach = dynamic_cast<const BaseCurrentOutOfReach*>(&error)) {
        return reach->why();
    }
    std::string why = error.what();
    if (!why.empty()) {
        // tolower is undefined for a negative char, hence the cast to unsigned char.
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    }
    return why;
}

} // namespace

// The pointers lead into `measurement`, apart from the shared average and multiplier fields, so
// they stay good only while it lives unchanged. Its own fields come first, which makes them win in
// the lookups below that stop at the first match.
std::vector<const FieldInfo*> all_fields(const Measurement& measurement) {
    std::vector<const FieldInfo*> fields;
    for (const FieldInfo& field : measurement.fields) {
        fields.push_back(&field);
    }
    fields.push_back(&AVERAGE_FIELD);
    if (measurement.family) {
        fields.push_back(&measurement.family->count);
        fields.push_back(&measurement.family->increment);
    }
    if (measurement.kind == ResultKind::Curve) {
        fields.push_back(&X_MULTIPLIER_FIELD);
        fields.push_back(&Y_MULTIPLIER_FIELD);
    }
    return fields;
}

const FieldInfo* field_with_key(const Measurement& measurement, Key key) {
    for (const FieldInfo* field : all_fields(measurement)) {
        if (field->key == key) {
            return field;
        }
    }
    return nullptr;
}

// No key and a key the measurement lacks both give an empty view.
std::string_view option_of(const Measurement& measurement, std::optional<Key> key) {
    const FieldInfo* field = key ? field_with_key(measurement, *key) : nullptr;
    return field ? field->option : std::string_view{};
}

const FieldInfo* field_with_option(const Measurement& measurement, std::string_view option) {
    for (const FieldInfo* field : all_fields(measurement)) {
        if (field->option == option) {
            return field;
        }
    }
    return nullptr;
}

std::optional<BrokenFamilyRule> first_broken_family_rule(const Measurement& measurement,
                                                         const FormValues& values,
                                                         std::span<const double> stepped) {
    if (!measurement.family) {
        return std::nullopt;
    }
    // Works on a copy, changing just the stepped field. Curves are the outer loop, so the earliest
    // failing curve is reported with its first broken rule; family->rules are not looked at here.
    FormValues at = values;
    for (std::size_t k = 0; k < stepped.size(); ++k) {
        at.set(measurement.family->stepped, stepped[k]);
        if (const Rule* broken = first_broken_rule(measurement.rules, at)) {
            return BrokenFamilyRule{broken, k};
        }
    }
    return std::nullopt;
}

int family_planned_points(const Measurement& measurement, const FormValues& values,
                          std::span<const double> stepped) {
    // The stepped value does not change how many set-points a curve has.
    return measurement.planned_points(values) * static_cast<int>(stepped.size());
}

Family run_family(SerialLink& ser, const Measurement& measurement, const FormValues& values,
                  std::span<const double> stepped, const PointSink& on_point, const Pause& pause,
                  const CurveHandOut& on_curve) {
    // An empty list gets the same error, so there is at least one curve to run past this point.
    if (!measurement.family || stepped.empty()) {
        throw communication::ValidationError(std::string(measurement.title) + " has no family of curves");
    }
    Family family;
    FormValues at = values;
    for (std::size_t k = 0; k < stepped.size(); ++k) {
        at.set(measurement.family->stepped, stepped[k]);
        LabelledCurve curve;
        if (stepped.size() == 1) {
            // The plain run, whose failure is the measurement's own.
            curve = {std::get<Curve>(measurement.run(ser, at, on_point, pause)), {}};
        } else {
            // Exceptions other than ValidationError leave the loop unwrapped. In either case the
            // local `family` is lost, so finished curves survive only through on_curve.
            try {
                curve = measurement.family->measure_curve(ser, at, on_point, pause);
            } catch (const communication::ValidationError& error) {
                throw FamilyCurveFailed(k, stepped.size(), why_curve_failed(error));
            }
        }
        if (on_curve) {
            // Called before the move below, which takes the curve's contents: a callback that
            // wants to keep the curve has to copy it.
            on_curve(curve);
        }
        family.curves.push_back(std::move(curve));
    }
    return family;
}

} // namespace measure
