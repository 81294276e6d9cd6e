/*
 * Turns the measured curves of a Work into inputs for the SPICE fit, and fitted models into the
 * text, names and warnings of a card file. A caller asks card_input_problem about a curve before
 * card_input builds its input, since the builder puts 0 in place of an unknown resistor and
 * reports nothing. The inputs then go to cards_per_curve, which fits each curve alone, or to
 * one_card, which fits them all to one model. Both work from the inputs alone and pass the stop
 * token on to the fit.
 */
#include "work/model_card.h"

#include "measure/fields.h"
#include "record/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace work {
namespace {

// Curve settings are keyed by a field's public option name, such as gate-voltage, not by the
// form's key g_voltage.
constexpr std::string_view BASE_RESISTOR = measure::fields::BASE_RESISTOR.option;
constexpr std::string_view GATE_VOLTAGE = measure::fields::GATE_VOLTAGE.option;

// The curve's gate is held by DAC 1 at a voltage the form gives.
bool held_gate(const measure::Measurement& m) {
    return measure::field_with_key(m, measure::Key::g_voltage) != nullptr;
}

// The public name of the setting that holds the resistor the curve's current was read across.
std::string sense_option(const measure::Measurement& m) {
    return std::string(measure::option_of(m, m.sense.y));
}

// Indexes count from 0 and the words from 1, so index 0 reads "curve 1", the same number
// card_input gives the fit.
std::string curve_words(std::size_t index) {
    return "curve " + std::to_string(index + 1);
}

// A setting as the command line would take it: 100, 0.02, true, U_0.
std::string setting_text(const record::Setting& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        char buf[64];
        // to_chars writes no terminating zero, so the string ends at the pointer it returns. It
        // gives the shortest text that reads back as the same double, whatever the locale: 0.02
        // stays "0.02".
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, *number).ptr);
    }
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? "true" : "false";
    }
    return std::get<std::string>(value);
}

// The settings in the order the form shows them, the board's after them, anything else last.
spice::Settings ordered_settings(const measure::Measurement& m, const record::Settings& settings) {
    spice::Settings out;
    std::set<std::string, std::less<>> listed;
    const auto add = [&](std::string_view key) {
        const auto it = settings.find(key);
        // The insert both tests and records the key, so one offered twice is written once. A key
        // the curve lacks is skipped before it is recorded.
        if (it != settings.end() && listed.insert(it->first).second) {
            out.emplace_back(it->first, setting_text(it->second));
        }
    };
    for (const measure::FieldInfo* field : measure::all_fields(m)) {
        add(field->option);
    }
    add(measure::CLOCK_OPTION);
    add(measure::BUFFER_OPTION);
    // Offers every setting again; add drops those already listed, so just the leftovers are
    // appended.
    for (const auto& [key, value] : settings) {
        add(key);
    }
    return out;
}

// A number the settings must hold above zero for the circuit to be known.
std::optional<std::string> positive_setting(const record::Settings& settings, std::string_view key,
                                            std::size_t index) {
    const std::optional<double> value = record::number_setting(settings, key);
    if (!value) {
        return curve_words(index) + ": its " + std::string(key) + " is not known";
    }
    // NaN fails the comparison by itself, but infinity would pass it, hence the separate test for
    // a finite value.
    if (!(std::isfinite(*value) && *value > 0)) {
        return curve_words(index) + ": its " + std::string(key) + " is not above 0";
    }
    return std::nullopt;
}

// A multiplier the settings lack counts as 1, which leaves values unchanged.
double multiplier(const record::Settings& settings, std::string_view key) {
    return record::number_setting(settings, key).value_or(1.0);
}

// "curve 2: ...", unless the fit's own words already name the curve.
std::string about_curve(const spice::CurveInput& in, const std::string& error) {
    return error.starts_with("curve ") ? error : "curve " + std::to_string(in.number) + ": " + error;
}

std::string device_name(spice::Device device) {
    switch (device) {
    case spice::Device::diode:
        return "diode";
    case spice::Device::npn:
        return "npn";
    case spice::Device::nmos:
        return "nmos";
    case spice::Device::none:
        break;
    }
    // Reached for a device without a card. The switch has no default label, so compiler warnings
    // can point out an enumerator added without a name.
    return "part";
}

// The warning of a card that misses its curves; empty when it fits them.
std::string miss_words(const spice::Model& model, const std::string& name) {
    // A miss of exactly MISS_PERCENT still counts as a fit; only a larger one is put into words.
    if (model.device == spice::Device::none || !(model.quality.max_percent > spice::MISS_PERCENT)) {
        return {};
    }
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f %%", model.quality.max_percent);
    char limit[16];
    // %g drops trailing zeros where the figure above keeps two decimals: 7.5 would print as "7.5
    // %" here and "7.50 %" there.
    std::snprintf(limit, sizeof limit, "%g %%", spice::MISS_PERCENT);
    return "card " + name + " misses its curves by " + figure + " of full scale at the largest (more than " +
           limit + ")";
}

// Cards that fit pass empty words, which must not leave a stray separator between the warnings of
// the others.
void add_miss(CardFile& file, const std::string& words) {
    if (!words.empty()) {
        file.miss += (file.miss.empty() ? "" : "; ") + words;
    }
}

} // namespace

spice::Origin card_origin() {
    // The first ten characters of a UTC time such as 2026-01-02T03:04:05Z are its date.
    return {"vantrel", record::program_version(), record::utc_now().substr(0, 10)};
}

// Lists the fields whose values a card depends on, or none when the measurement gives no card. The
// order matters to missing_card_setting, which names the first one absent.
std::vector<const measure::FieldInfo*> card_settings(const measure::Measurement& m) {
    const spice::Device device = spice::card_device(m.id);
    std::vector<const measure::FieldInfo*> fields;
    if (device == spice::Device::none) {
        return fields;
    }
    const auto add = [&](const measure::FieldInfo* field) {
        // A measurement may lack a field, or name the same one by two routes; neither may put a
        // null or a repeat in the list.
        if (field != nullptr && std::find(fields.begin(), fields.end(), field) == fields.end()) {
            fields.push_back(field);
        }
    };
    if (m.sense.y) {
        add(measure::field_with_key(m, *m.sense.y));
    }
    if (device == spice::Device::npn) {
        add(measure::field_with_key(m, measure::Key::b_resistor));
    }
    if (held_gate(m)) {
        add(measure::field_with_key(m, measure::Key::g_voltage));
    }
    return fields;
}

// Tests only that a number is there, so a resistor of 0 passes here and is refused by
// card_input_problem. An index past the last curve throws.
std::optional<std::string> missing_card_setting(const Work& work, std::size_t index) {
    const record::Settings& settings = work.curves().at(index).settings;
    for (const measure::FieldInfo* field : card_settings(work.measurement())) {
        if (!record::number_setting(settings, field->option)) {
            return std::string(field->option);
        }
    }
    return std::nullopt;
}

// Returns the first obstacle found, going from the measurement to the curve's resistors, gate
// voltage and multipliers; nullopt means card_input has what it needs.
std::optional<std::string> card_input_problem(const Work& work, std::size_t index) {
    const measure::Measurement& m = work.measurement();
    const spice::Device device = spice::card_device(m.id);
    if (device == spice::Device::none) {
        return std::string(m.id) + " curves give no model card";
    }
    const record::Settings& settings = work.curves().at(index).settings;
    if (auto problem = positive_setting(settings, sense_option(m), index)) {
        return problem;
    }
    if (device == spice::Device::npn) {
        if (auto problem = positive_setting(settings, BASE_RESISTOR, index)) {
            return problem;
        }
    }
    // The gate voltage has only to be known: unlike a resistor, it may be 0 or negative.
    if (held_gate(m) && !record::number_setting(settings, GATE_VOLTAGE)) {
        return curve_words(index) + ": its gate-voltage is not known";
    }
    // Stored multiplied, before curves kept their own units: a multiplier of 0 left nothing.
    if (work.curves().at(index).curve.readings.empty()) {
        // Multipliers matter only to a curve without readings; one that has them is not refused
        // for a multiplier of 0.
        for (std::string_view key :
             {measure::X_MULTIPLIER_FIELD.option, measure::Y_MULTIPLIER_FIELD.option}) {
            const double value = multiplier(settings, key);
            if (!std::isfinite(value) || value == 0) {
                return curve_words(index) + ": its " + std::string(key) +
                       " is 0, which leaves nothing of the readings to fit";
            }
        }
    }
    return std::nullopt;
}

spice::CurveInput card_input(const Work& work, std::size_t index) {
    const measure::Measurement& m = work.measurement();
    const record::LabelledCurve& c = work.curves().at(index);
    spice::CurveInput in;
    in.measurement = std::string(m.id);
    in.curve = c.curve;
    in.sense_ohms = record::number_setting(c.settings, sense_option(m)).value_or(0);
    if (spice::card_device(m.id) == spice::Device::npn) {
        in.base_ohms = record::number_setting(c.settings, BASE_RESISTOR).value_or(0);
    }
    if (held_gate(m)) {
        if (const auto gate = record::number_setting(c.settings, GATE_VOLTAGE)) {
            // Rounds to the nearest millivolt, where a bare cast would cut the fraction off:
            // 1799.9 becomes 1800, not 1799.
            in.gate_mv = static_cast<int>(std::lround(*gate));
        }
    }
    in.number = static_cast<int>(index) + 1;
    in.port = c.port;
    in.settings = ordered_settings(m, c.settings);
    return in;
}

// All or nothing: the first curve that cannot be fitted ends the loop, and the names gathered so
// far are cleared, so no card of a partial set is handed out.
CardFile cards_per_curve(const std::vector<spice::CurveInput>& curves, const std::string& name,
                         const spice::Origin& origin, const std::stop_token& stop) {
    CardFile file;
    if (curves.empty()) {
        file.error = "no curves to fit";
        return file;
    }
    std::string text;
    for (const spice::CurveInput& in : curves) {
        const spice::Model model = spice::fit_model({in}, stop);
        if (!model.error.empty()) {
            file.error = about_curve(in, model.error);
            file.names.clear();
            return file;
        }
        // A given name is kept for a single curve and numbered for several: "d" with curves 1 and
        // 3 gives d_1 and d_3. The suffix is the curve's own number, not its place in the list, so
        // it still points to the curve in the work.
        const std::string card_name = name.empty()         ? spice::default_name(in.measurement, in.number)
                                      : curves.size() == 1 ? name
                                                           : name + "_" + std::to_string(in.number);
        text += (text.empty() ? "" : "\n") + spice::card_text(model, card_name, origin);
        file.names.push_back(card_name);
        add_miss(file, miss_words(model, card_name));
    }
    // The text is built in a local and handed over only once every fit has succeeded.
    file.text = std::move(text);
    return file;
}

CardFile one_card(const std::vector<spice::CurveInput>& curves, const std::string& name,
                  const spice::Origin& origin, const std::stop_token& stop) {
    CardFile file;
    const spice::Model model = spice::fit_model(curves, stop);
    if (!model.error.empty()) {
        // With one curve the error can name it; with several it may concern the set, so the fit's
        // words stand as they are.
        file.error = curves.size() == 1 ? about_curve(curves.front(), model.error) : model.error;
        return file;
    }
    std::string card_name = name;
    if (card_name.empty()) {
        // A card for several curves has no single curve number to carry, so its default name is
        // made from the device and 1, the device being taken from the first curve's measurement.
        card_name = curves.size() == 1
                        ? spice::default_name(curves.front().measurement, curves.front().number)
                        : spice::default_name(device_name(spice::card_device(curves.front().measurement)), 1);
    }
    file.text = spice::card_text(model, card_name, origin);
    file.names.push_back(card_name);
    add_miss(file, miss_words(model, card_name));
    return file;
}

} // namespace work
