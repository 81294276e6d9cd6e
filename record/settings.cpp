#include "record/settings.h"

#include "communication/commands.h"

#include <algorithm>

namespace record {
namespace {

std::optional<double> number(const Record& record, std::string_view key) {
    const auto it = record.settings.find(key);
    if (it == record.settings.end()) {
        return std::nullopt;
    }
    if (const double* value = std::get_if<double>(&it->second)) {
        return *value;
    }
    return std::nullopt;
}

} // namespace

Settings settings_of(const measure::Measurement& measurement, const measure::FormValues& values,
                     const measure::BoardSettings& board) {
    Settings settings;
    for (const measure::FieldSpec& field : measurement.fields) {
        if (!values.has(field.key)) {
            continue;
        }
        const std::string key(field.key);
        if (field.kind == measure::FieldKind::Choice) {
            const auto index = static_cast<std::size_t>(values.integer(field.key));
            if (index < field.choices.size()) {
                settings[key] = std::string(field.choices[index]);
            }
        } else {
            settings[key] = values[field.key];
        }
    }
    for (auto key : {measure::AVERAGE_KEY, measure::X_MULTIPLIER_KEY, measure::Y_MULTIPLIER_KEY}) {
        if (values.has(key)) {
            settings[std::string(key)] = values[key];
        }
    }
    const auto& dividers = communication::PRESCALER_DIVIDERS;
    if (board.prescaler_index >= 0 && static_cast<std::size_t>(board.prescaler_index) < dividers.size()) {
        settings["clock"] = static_cast<double>(dividers[static_cast<std::size_t>(board.prescaler_index)]);
    }
    settings["buffer"] = board.buffer;
    return settings;
}

measure::FormValues form_values_of(const measure::Measurement& measurement, const Record& record) {
    measure::FormValues values;
    for (const measure::FieldSpec& field : measurement.fields) {
        const auto it = record.settings.find(field.key);
        if (it == record.settings.end()) {
            continue;
        }
        if (field.kind == measure::FieldKind::Choice) {
            if (const auto* name = std::get_if<std::string>(&it->second)) {
                const auto at = std::find(field.choices.begin(), field.choices.end(), *name);
                if (at != field.choices.end()) {
                    values.set(field.key, static_cast<double>(at - field.choices.begin()));
                }
            }
        } else if (const auto value = number(record, field.key)) {
            values.set(field.key, *value);
        }
    }
    for (auto key : {measure::AVERAGE_KEY, measure::X_MULTIPLIER_KEY, measure::Y_MULTIPLIER_KEY}) {
        if (const auto value = number(record, key)) {
            values.set(key, *value);
        }
    }
    return values;
}

analysis::CurveContext curve_context(const Record& record) {
    analysis::CurveContext context;
    context.measurement = record.measurement;
    context.x_multiplier = number(record, measure::X_MULTIPLIER_KEY).value_or(1);
    context.y_multiplier = number(record, measure::Y_MULTIPLIER_KEY).value_or(1);
    if (const measure::Measurement* m = measure::find_measurement(record.measurement)) {
        if (!m->sense.y.empty()) {
            context.sense_ohms = number(record, m->sense.y).value_or(0);
        }
        if (!m->sense.x.empty()) {
            context.x_sense_ohms = number(record, m->sense.x).value_or(0);
        }
    }
    return context;
}

} // namespace record
