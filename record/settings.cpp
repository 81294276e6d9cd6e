/*
 * Carries a run's form values and board settings into the publicly named settings map kept with a
 * curve, and back out of it. settings_of builds the map; form_values_of and board_settings_of read
 * it, passing over entries that are missing, of another kind or not accepted, instead of failing.
 * broken_setting judges the values form_values_of recovers, so it sees the same settings an
 * analysis would. from_field_names changes only keys and has to run before the readers, which look
 * settings up by public name. The functions share no state and leave the map they are given
 * unchanged.
 */
#include "record/settings.h"

#include "communication/commands.h"
#include "files/numbers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace record {

Settings settings_of(const measure::Measurement& measurement, const measure::FormValues& values,
                     const measure::BoardSettings& board, std::optional<std::uint64_t> seed,
                     std::optional<std::uint64_t> part_seed) {
    Settings settings;
    std::vector<const measure::FieldInfo*> fields;
    for (const measure::FieldInfo& field : measurement.fields) {
        fields.push_back(&field);
    }
    for (const measure::FieldInfo* field :
         {&measure::AVERAGE_FIELD, &measure::X_MULTIPLIER_FIELD, &measure::Y_MULTIPLIER_FIELD}) {
        fields.push_back(field);
    }
    for (const measure::FieldInfo* field : fields) {
        // A field the form does not hold gets no entry at all, so reading the map back leaves it
        // unset rather than zero.
        if (!values.has(field->key)) {
            continue;
        }
        const std::string key(field->option);
        // The form keeps a choice as an index, the map keeps its name. An index past the end of
        // the choices writes nothing, and a negative one fails the same test, since the cast turns
        // it into a huge number.
        if (field->kind == measure::FieldKind::Choice) {
            const auto index = static_cast<std::size_t>(values.integer(field->key));
            if (index < field->choices.size()) {
                settings[key] = std::string(field->choices[index]);
            }
        } else {
            settings[key] = values[field->key];
        }
    }
    // What is stored is the divider itself, not its place in the table. The sign is tested before
    // the cast, and an index outside the table leaves the clock out of the map.
    const auto& dividers = communication::PRESCALER_DIVIDERS;
    if (board.prescaler_index >= 0 && static_cast<std::size_t>(board.prescaler_index) < dividers.size()) {
        settings[std::string(measure::CLOCK_OPTION)] =
            static_cast<double>(dividers[static_cast<std::size_t>(board.prescaler_index)]);
    }
    settings[std::string(measure::BUFFER_OPTION)] = board.buffer;
    // The sweep's remedies, each only when it was used: a plain sweep's settings stay as they were.
    if (board.sweep.settle_ms > 0) {
        settings[std::string(measure::SETTLE_OPTION)] = static_cast<double>(board.sweep.settle_ms);
    }
    if (board.sweep.direction != measure::Direction::up) {
        settings[std::string(measure::DIRECTION_OPTION)] =
            std::string(measure::direction_name(board.sweep.direction));
    }
    if (board.sweep.dwell_ms > 0) {
        settings[std::string(measure::DWELL_OPTION)] = static_cast<double>(board.sweep.dwell_ms);
    }
    // Without a seed neither "simulate" nor "seed" appears, and a part seed is ignored, because it
    // is only looked at inside this branch.
    if (seed) {
        settings[std::string(measure::SIMULATE_OPTION)] = true;
        settings[std::string(measure::SEED_OPTION)] = static_cast<double>(*seed);
        if (part_seed) {
            settings[std::string(measure::PART_SEED_OPTION)] = static_cast<double>(*part_seed);
        }
    }
    return settings;
}

// get_if gives null for a bool or a string, so a setting of another kind comes back empty instead
// of throwing. The map's std::less<> lets the string_view be looked up without building a string.
std::optional<double> number_setting(const Settings& settings, std::string_view key) {
    const auto it = settings.find(key);
    if (it == settings.end()) {
        return std::nullopt;
    }
    if (const double* value = std::get_if<double>(&it->second)) {
        return *value;
    }
    return std::nullopt;
}

// Undoes the field loop of settings_of. A choice's name is searched for among the field's choices
// and its position becomes the value: the second name gives 1.0. A name that is not among them
// leaves the field unset.
measure::FormValues form_values_of(const measure::Measurement& measurement, const Settings& settings) {
    measure::FormValues values;
    for (const measure::FieldInfo* field : measure::all_fields(measurement)) {
        const auto it = settings.find(field->option);
        if (it == settings.end()) {
            continue;
        }
        if (field->kind == measure::FieldKind::Choice) {
            if (const auto* name = std::get_if<std::string>(&it->second)) {
                const auto at = std::find(field->choices.begin(), field->choices.end(), *name);
                if (at != field->choices.end()) {
                    values.set(field->key, static_cast<double>(at - field->choices.begin()));
                }
            }
        } else if (const double* value = std::get_if<double>(&it->second)) {
            values.set(field->key, *value);
        }
    }
    return values;
}

// Works in two passes, first each number's kind, then the measurement's rules, so the rules are
// only reached with finite numbers. A setting of the wrong kind never gets into the form values
// and so counts as missing, not as broken.
std::optional<std::string> broken_setting(const measure::Measurement& measurement, const Settings& settings) {
    const measure::FormValues values = form_values_of(measurement, settings);
    // What a field's text would have to be: a finite number, whole for a whole-number field.
    for (const measure::FieldInfo* field : measure::all_fields(measurement)) {
        if (!values.has(field->key) || field->kind == measure::FieldKind::Choice) {
            continue;
        }
        const double value = values[field->key];
        // 2.5 in a whole-number field is caught because trunc gives 2. Infinity equals its own
        // trunc, so the finite test is needed beside it.
        if (!std::isfinite(value) ||
            (field->kind == measure::FieldKind::Integer && value != std::trunc(value))) {
            return std::string(field->option) + " " + files::format_number(value) + " is not " +
                   measure::what_it_takes(*field);
        }
    }
    for (const measure::Rule& rule : measurement.rules) {
        try {
            if (!rule.holds(values)) {
                // A rule may name a key that is no field of this measurement; the message then
                // uses the key's stem and gives no value.
                const measure::FieldInfo* field = measure::field_with_key(measurement, rule.field);
                const std::string name =
                    field ? std::string(field->option) : std::string(measure::stem(rule.field));
                const std::string given =
                    field && values.has(field->key) ? " " + files::format_number(values[field->key]) : "";
                return name + given + " breaks the rule " + std::string(rule.text);
            }
        } catch (const std::logic_error&) {
            // The rule needs a setting the curve does not hold: nothing to judge it by.
        }
    }
    return std::nullopt;
}

// `fallback` is a copy that each accepted setting overwrites, so whatever is refused or absent
// keeps the caller's value.
measure::BoardSettings board_settings_of(const Settings& settings, measure::BoardSettings fallback) {
    // Only values the board knows are taken; the checks also keep the conversions defined.
    if (const auto divider = number_setting(settings, measure::CLOCK_OPTION);
        divider && *divider >= communication::PRESCALER_DIVIDERS.front() &&
        *divider <= communication::PRESCALER_DIVIDERS.back()) {
        const int index = measure::prescaler_index_of(static_cast<long long>(*divider));
        if (index >= 0 && communication::PRESCALER_DIVIDERS[static_cast<std::size_t>(index)] == *divider) {
            fallback.prescaler_index = index;
        }
    }
    if (const auto it = settings.find(measure::BUFFER_OPTION); it != settings.end()) {
        if (const bool* on = std::get_if<bool>(&it->second)) {
            fallback.buffer = *on;
        }
    }
    if (const auto average = number_setting(settings, measure::AVERAGE_FIELD.option);
        average && *average >= communication::MIN_AVERAGE && *average <= communication::MAX_AVERAGE &&
        *average == static_cast<int>(*average)) {
        fallback.average = static_cast<int>(*average);
    }
    // Takes whole numbers from 0 to `most`, again testing the range before the cast. A stored 0
    // replaces the fallback's time, but settings_of writes no 0, so the map of a plain sweep
    // yields the fallback's settle and dwell.
    const auto milliseconds = [&settings](std::string_view key, int most) -> std::optional<int> {
        const auto value = number_setting(settings, key);
        if (value && *value >= 0 && *value <= most && *value == static_cast<int>(*value)) {
            return static_cast<int>(*value);
        }
        return std::nullopt;
    };
    if (const auto settle = milliseconds(measure::SETTLE_OPTION, measure::MAX_SETTLE_MS)) {
        fallback.sweep.settle_ms = *settle;
    }
    if (const auto dwell = milliseconds(measure::DWELL_OPTION, measure::MAX_DWELL_MS)) {
        fallback.sweep.dwell_ms = *dwell;
    }
    if (const auto it = settings.find(measure::DIRECTION_OPTION); it != settings.end()) {
        if (const auto* name = std::get_if<std::string>(&it->second)) {
            if (const auto direction = measure::direction_named(*name)) {
                fallback.sweep.direction = *direction;
            }
        }
    }
    return fallback;
}

// A key that names no field of this measurement is kept as it is, so nothing is dropped for being
// unknown. If two keys end up with the same public name, the later one in the map's order wins.
Settings from_field_names(const measure::Measurement& measurement, const Settings& settings) {
    Settings renamed;
    for (const auto& [key, value] : settings) {
        const std::optional<measure::Key> stem = measure::key_named(key);
        const measure::FieldInfo* field = stem ? measure::field_with_key(measurement, *stem) : nullptr;
        renamed[field ? std::string(field->option) : key] = value;
    }
    return renamed;
}

} // namespace record
