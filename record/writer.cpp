/*
 * Builds the record's JSON text by joining strings, with one small function for each kind of value
 * and write_record setting the pieces in a fixed order. Text taken from the record goes through
 * json::quoted and doubles go through number(), so escaping and the spelling of special values are
 * each settled in one place. Some members are left out when they have nothing to say and others
 * are written as null, so a reader has to accept both.
 */
#include "record/record.h"

#include "files/numbers.h"
#include "files/text.h"
#include "record/json.h"

namespace record {
namespace {

// The CSV file's shortest round-trip form is valid JSON for every finite value ("1241.0",
// "1e-05"). Infinities and NaN have no JSON number, and a JSON -0.0 comes back from Qt's reader
// as +0.0, so those four are written as the CSV file's strings for them.
std::string number(double value) {
    const std::string text = files::format_number(value);
    return files::needs_spelling(value) ? json::quoted(text) : text;
}

// null means there is no value, which stays distinct from a NaN that was computed, written by
// number() as a string.
std::string optional_number(const std::optional<double>& value) {
    return value ? number(*value) : "null";
}

std::string numbers(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + number(values[i]);
    }
    return out + "]";
}

// "dac1" and "held" appear only when the readings have them. Each held entry becomes a pair of
// channel and code: channel 1 at 300 and channel 2 at 512 give [[1, 300], [2, 512]].
std::string readings(const measure::Readings& r) {
    std::string out = "{\"channels\": " + json::integers(r.channels) +
                      ",\n       \"dac0\": " + json::integers(r.set_points) +
                      ",\n       \"codes\": " + json::integers(r.codes);
    if (r.dac1) {
        out += ",\n       \"dac1\": " + std::to_string(*r.dac1);
    }
    if (!r.held.empty()) {
        out += ",\n       \"held\": [";
        for (std::size_t i = 0; i < r.held.size(); ++i) {
            out += (i ? ", [" : "[") + std::to_string(r.held[i].channel) + ", " +
                   std::to_string(r.held[i].code) + "]";
        }
        out += "]";
    }
    return out + "}";
}

// Each alternative keeps its own JSON type, so a switch does not come back as a number. An
// infinite or NaN setting is the exception: number() makes it a string, which in the document
// looks like a name.
std::string setting(const Setting& value) {
    if (const auto* n = std::get_if<double>(&value)) {
        return number(*n);
    }
    if (const auto* b = std::get_if<bool>(&value)) {
        return *b ? "true" : "false";
    }
    return json::quoted(std::get<std::string>(value));
}

// The map is sorted by key, so equal settings always give the same text.
std::string settings(const Settings& values) {
    std::string out = "{";
    const char* separator = "";
    for (const auto& [key, value] : values) {
        out += separator + json::quoted(key) + ": " + setting(value);
        separator = ", ";
    }
    return out + "}";
}

// "pass" has three states: the outer test asks whether there is a verdict, the inner one what it
// is. A failed comparison therefore writes false, and one without a tolerance verdict writes null.
std::string comparison(const ComparisonRecord& c) {
    const analysis::Comparison& d = c.comparison;
    return "{\"reference\": " + json::quoted(c.reference) +
           ", \"reference_curve\": " + std::to_string(c.reference_curve) +
           (c.reference_label.empty() ? "" : ", \"reference_label\": " + json::quoted(c.reference_label)) +
           ", \"unit\": " + json::quoted(c.unit) +
           ",\n       \"max_deviation\": " + optional_number(d.max_deviation) +
           ", \"rms_deviation\": " + optional_number(d.rms_deviation) +
           ", \"max_percent\": " + optional_number(d.max_percent) +
           ", \"rms_percent\": " + optional_number(d.rms_percent) +
           ",\n       \"overlap_from\": " + number(d.overlap_from) +
           ", \"overlap_to\": " + number(d.overlap_to) + ", \"note\": " + json::quoted(d.note) +
           ",\n       \"tolerance_percent\": " + optional_number(c.tolerance_percent) +
           ", \"pass\": " + (c.pass ? (*c.pass ? "true" : "false") : "null") + "}";
}

// Port and date are written even when empty, while the port's stable name, the board's serial
// number, the readings and the comparison are left out when there is none. x and y go out as
// stored; the multipliers among the settings are not applied to them.
std::string curve(const LabelledCurve& c) {
    std::string out =
        "    {\"label\": " + json::quoted(c.label) + ", \"x_unit\": " + json::quoted(c.x_unit) +
        ", \"y_unit\": " + json::quoted(c.y_unit) + ",\n     \"port\": " + json::quoted(c.port) +
        (c.port_stable_name.empty() ? "" : ", \"port_stable_name\": " + json::quoted(c.port_stable_name)) +
        (c.board_serial.empty() ? "" : ", \"board_serial\": " + json::quoted(c.board_serial)) +
        ", \"date\": " + json::quoted(c.date) + ",\n     \"settings\": " + settings(c.settings) +
        ",\n     \"x\": " + numbers(c.curve.x) + ",\n     \"y\": " + numbers(c.curve.y);
    if (!c.curve.readings.empty()) {
        out += ",\n     \"readings\": " + readings(c.curve.readings);
    }
    if (c.comparison) {
        out += ",\n     \"comparison\": " + comparison(*c.comparison);
    }
    return out + "}";
}

// "[]" for none, else one element a line.
template <class Item, class Write> std::string list(const std::vector<Item>& items, Write write) {
    if (items.empty()) {
        return "[]";
    }
    std::string out = "[";
    // The first separator is a bare line break and later ones begin with a comma, so no comma
    // trails the last element. `write` has to return a std::string with its own indentation, as
    // the separator alone is a plain character pointer.
    const char* separator = "\n";
    for (const Item& item : items) {
        out += separator + write(item);
        separator = ",\n";
    }
    return out + "\n  ]";
}

} // namespace

// Writes the constant FORMAT_VERSION, not the record's format_version: a record read as version 1
// has already had its curves upgraded and must not be upgraded again. The date and program version
// are written as the caller set them; neither is filled in here.
std::string write_record(const Record& record) {
    std::string out = "{\n  \"format\": " + json::quoted(FORMAT_NAME) +
                      ", \"format_version\": " + std::to_string(FORMAT_VERSION) +
                      ",\n  \"measurement\": " + json::quoted(record.measurement) +
                      ",\n  \"program\": {\"name\": " + json::quoted(record.program_name) +
                      ", \"version\": " + json::quoted(record.program_version) +
                      "},\n  \"date\": " + json::quoted(record.date) + ",\n  \"curves\": ";
    out += list(record.curves, curve);
    out += ",\n  \"families\": ";
    out += list(record.families, [](const FamilyRecord& f) {
        return "    {\"stepped\": " + json::quoted(f.stepped) + ", \"values\": " + numbers(f.values) +
               ", \"curves\": " + json::integers(f.curves) + "}";
    });
    out += ",\n  \"parameters\": ";
    // A parameter without a value is still listed, with null, so its note is kept.
    out += list(record.parameters, [](const analysis::Parameter& p) {
        return "    {\"curve\": " + std::to_string(p.curve) + ", \"name\": " + json::quoted(p.name) +
               ", \"value\": " + optional_number(p.value) + ", \"uncertainty\": " + number(p.uncertainty) +
               ", \"unit\": " + json::quoted(p.unit) + ", \"model\": " + json::quoted(p.model) +
               ", \"note\": " + json::quoted(p.note) + "}";
    });
    return out + "\n}\n";
}

} // namespace record
