#include "record/record.h"

#include "files/numbers.h"
#include "files/text.h"

namespace record {
namespace {

// A JSON string of valid UTF-8, whatever the bytes were: a file name in another encoding keeps
// its bytes, escaped, so the record can be read back.
std::string quoted(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    const std::string text = files::utf8_escaped(bytes);
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The CSV file's shortest round-trip form is valid JSON for every finite value ("1241.0",
// "1e-05"). Infinities and NaN have no JSON number, and a JSON -0.0 comes back from Qt's reader
// as +0.0, so those four are written as the CSV file's strings for them.
std::string number(double value) {
    const std::string text = files::format_number(value);
    return files::needs_spelling(value) ? quoted(text) : text;
}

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

std::string indices(const std::vector<int>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + std::to_string(values[i]);
    }
    return out + "]";
}

std::string readings(const measure::Readings& r) {
    std::string out = "{\"channels\": " + indices(r.channels) +
                      ",\n       \"dac0\": " + indices(r.set_points) +
                      ",\n       \"codes\": " + indices(r.codes);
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

std::string setting(const Setting& value) {
    if (const auto* n = std::get_if<double>(&value)) {
        return number(*n);
    }
    if (const auto* b = std::get_if<bool>(&value)) {
        return *b ? "true" : "false";
    }
    return quoted(std::get<std::string>(value));
}

std::string settings(const Settings& values) {
    std::string out = "{";
    const char* separator = "";
    for (const auto& [key, value] : values) {
        out += separator + quoted(key) + ": " + setting(value);
        separator = ", ";
    }
    return out + "}";
}

std::string comparison(const ComparisonRecord& c) {
    const analysis::Comparison& d = c.comparison;
    return "{\"reference\": " + quoted(c.reference) +
           ", \"reference_curve\": " + std::to_string(c.reference_curve) +
           (c.reference_label.empty() ? "" : ", \"reference_label\": " + quoted(c.reference_label)) +
           ", \"unit\": " + quoted(c.unit) +
           ",\n       \"max_deviation\": " + optional_number(d.max_deviation) +
           ", \"rms_deviation\": " + optional_number(d.rms_deviation) +
           ", \"max_percent\": " + optional_number(d.max_percent) +
           ", \"rms_percent\": " + optional_number(d.rms_percent) +
           ",\n       \"overlap_from\": " + number(d.overlap_from) +
           ", \"overlap_to\": " + number(d.overlap_to) + ", \"note\": " + quoted(d.note) +
           ",\n       \"tolerance_percent\": " + optional_number(c.tolerance_percent) +
           ", \"pass\": " + (c.pass ? (*c.pass ? "true" : "false") : "null") + "}";
}

std::string curve(const LabelledCurve& c) {
    std::string out =
        "    {\"label\": " + quoted(c.label) + ", \"x_unit\": " + quoted(c.x_unit) +
        ", \"y_unit\": " + quoted(c.y_unit) + ",\n     \"port\": " + quoted(c.port) +
        (c.port_stable_name.empty() ? "" : ", \"port_stable_name\": " + quoted(c.port_stable_name)) +
        (c.board_serial.empty() ? "" : ", \"board_serial\": " + quoted(c.board_serial)) +
        ", \"date\": " + quoted(c.date) + ",\n     \"settings\": " + settings(c.settings) +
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
    const char* separator = "\n";
    for (const Item& item : items) {
        out += separator + write(item);
        separator = ",\n";
    }
    return out + "\n  ]";
}

} // namespace

std::string write_record(const Record& record) {
    std::string out = "{\n  \"format\": " + quoted(FORMAT_NAME) +
                      ", \"format_version\": " + std::to_string(FORMAT_VERSION) +
                      ",\n  \"measurement\": " + quoted(record.measurement) +
                      ",\n  \"program\": {\"name\": " + quoted(record.program_name) +
                      ", \"version\": " + quoted(record.program_version) +
                      "},\n  \"date\": " + quoted(record.date) + ",\n  \"curves\": ";
    out += list(record.curves, curve);
    out += ",\n  \"families\": ";
    out += list(record.families, [](const FamilyRecord& f) {
        return "    {\"stepped\": " + quoted(f.stepped) + ", \"values\": " + numbers(f.values) +
               ", \"curves\": " + indices(f.curves) + "}";
    });
    out += ",\n  \"parameters\": ";
    out += list(record.parameters, [](const analysis::Parameter& p) {
        return "    {\"curve\": " + std::to_string(p.curve) + ", \"name\": " + quoted(p.name) +
               ", \"value\": " + optional_number(p.value) + ", \"uncertainty\": " + number(p.uncertainty) +
               ", \"unit\": " + quoted(p.unit) + ", \"model\": " + quoted(p.model) +
               ", \"note\": " + quoted(p.note) + "}";
    });
    return out + "\n}\n";
}

} // namespace record
