#include "record/record.h"

#include "files/numbers.h"
#include "files/text.h"
#include "measure/measurements.h"
#include "record/settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace record {
namespace {

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
    throw ReadError(where + " " + what);
}

// A member of `object`: must be present when `required`; Undefined when absent.
QJsonValue member(const QJsonObject& object, const char* key, const std::string& where, bool required) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (required && value.isUndefined()) {
        refuse(where, std::string("has no \"") + key + "\"");
    }
    return value;
}

std::string text(const QJsonValue& value, const std::string& where) {
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isString()) {
        refuse(where, "is not a string");
    }
    return value.toString().toStdString();
}

double number(const QJsonValue& value, const std::string& where) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        if (const auto spelled = files::spelled_value(value.toString().toStdString())) {
            return *spelled;
        }
    }
    refuse(where, "is not a number");
}

std::optional<double> optional_number(const QJsonValue& value, const std::string& where) {
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return number(value, where);
}

int index(const QJsonValue& value, const std::string& where, std::size_t count) {
    const double n = value.isDouble() ? value.toDouble() : -1;
    if (!(n >= 0 && n < static_cast<double>(count) && n == std::floor(n))) {
        refuse(where, "is not the index of one of the " + std::to_string(count) + " curves");
    }
    return static_cast<int>(n);
}

QJsonObject object(const QJsonValue& value, const std::string& where) {
    if (!value.isObject()) {
        refuse(where, "is not an object");
    }
    return value.toObject();
}

QJsonArray array(const QJsonValue& value, const std::string& where) {
    if (!value.isArray()) {
        refuse(where, "is not an array");
    }
    return value.toArray();
}

std::vector<double> numbers(const QJsonValue& value, const std::string& where) {
    const QJsonArray values = array(value, where);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        out.push_back(number(values[i], where + "[" + std::to_string(i) + "]"));
    }
    return out;
}

Setting setting(const QJsonValue& value, const std::string& where) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isString()) {
        return value.toString().toStdString();
    }
    if (value.isDouble()) {
        return value.toDouble();
    }
    refuse(where, "is not a number, a switch or a name");
}

Settings settings(const QJsonValue& value, const std::string& where) {
    Settings s;
    if (value.isUndefined()) {
        return s;
    }
    const QJsonObject o = object(value, where);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string key = it.key().toStdString();
        s[key] = setting(it.value(), where + "." + key);
    }
    return s;
}

ComparisonRecord comparison(const QJsonValue& value, const std::string& where);

// A curve; `own` (version 1): with its own settings, port, date and comparison.
LabelledCurve curve(const QJsonValue& value, const std::string& where, bool own) {
    const QJsonObject o = object(value, where);
    LabelledCurve c;
    c.label = text(member(o, "label", where, false), where + ".label");
    c.x_unit = text(member(o, "x_unit", where, false), where + ".x_unit");
    c.y_unit = text(member(o, "y_unit", where, false), where + ".y_unit");
    c.curve.x = numbers(member(o, "x", where, true), where + ".x");
    c.curve.y = numbers(member(o, "y", where, true), where + ".y");
    if (c.curve.x.size() != c.curve.y.size()) {
        refuse(where, "has x and y of unequal length (" + std::to_string(c.curve.x.size()) + " and " +
                          std::to_string(c.curve.y.size()) + " values)");
    }
    if (own) {
        c.settings = settings(member(o, "settings", where, false), where + ".settings");
        c.port = text(member(o, "port", where, false), where + ".port");
        c.date = text(member(o, "date", where, false), where + ".date");
        if (const QJsonValue k = member(o, "comparison", where, false); !k.isUndefined() && !k.isNull()) {
            c.comparison = comparison(k, where + ".comparison");
        }
    }
    return c;
}

analysis::Parameter parameter(const QJsonValue& value, const std::string& where, std::size_t curves) {
    const QJsonObject o = object(value, where);
    analysis::Parameter p;
    p.curve = index(member(o, "curve", where, true), where + ".curve", curves);
    p.name = text(member(o, "name", where, true), where + ".name");
    p.value = optional_number(member(o, "value", where, false), where + ".value");
    p.uncertainty =
        optional_number(member(o, "uncertainty", where, false), where + ".uncertainty").value_or(0);
    p.unit = text(member(o, "unit", where, false), where + ".unit");
    p.model = text(member(o, "model", where, false), where + ".model");
    p.note = text(member(o, "note", where, false), where + ".note");
    return p;
}

ComparisonRecord comparison(const QJsonValue& value, const std::string& where) {
    const QJsonObject o = object(value, where);
    ComparisonRecord c;
    c.reference = text(member(o, "reference", where, false), where + ".reference");
    const QJsonValue reference_curve = member(o, "reference_curve", where, false);
    c.reference_curve = reference_curve.isUndefined()
                            ? 0
                            : index(reference_curve, where + ".reference_curve",
                                    static_cast<std::size_t>(std::numeric_limits<int>::max()));
    c.unit = text(member(o, "unit", where, false), where + ".unit");
    analysis::Comparison& d = c.comparison;
    for (auto [key, field] : {std::pair{"max_deviation", &d.max_deviation},
                              {"rms_deviation", &d.rms_deviation},
                              {"max_percent", &d.max_percent},
                              {"rms_percent", &d.rms_percent}}) {
        *field = optional_number(member(o, key, where, false), where + "." + key);
    }
    d.overlap_from =
        optional_number(member(o, "overlap_from", where, false), where + ".overlap_from").value_or(0);
    d.overlap_to = optional_number(member(o, "overlap_to", where, false), where + ".overlap_to").value_or(0);
    d.note = text(member(o, "note", where, false), where + ".note");
    c.tolerance_percent =
        optional_number(member(o, "tolerance_percent", where, false), where + ".tolerance_percent");
    const QJsonValue pass = member(o, "pass", where, false);
    if (pass.isBool()) {
        c.pass = pass.toBool();
    } else if (!pass.isUndefined() && !pass.isNull()) {
        refuse(where + ".pass", "is not true, false or null");
    }
    return c;
}

// The record's format version: 0 for a file written before versions, which has none.
int format_version(const QJsonObject& root) {
    const QJsonValue version = root.value(QLatin1String("format_version"));
    const QJsonValue name = root.value(QLatin1String("format"));
    if (version.isUndefined() && name.isUndefined()) {
        return 0;
    }
    if (!name.isString() || name.toString().toStdString() != FORMAT_NAME) {
        throw ReadError("not a Vantrel record (\"format\" is not \"" + std::string(FORMAT_NAME) + "\")");
    }
    const double n = version.isDouble() ? version.toDouble() : -1;
    if (!(n >= 0 && n == std::floor(n) && n < 1e9)) {
        refuse("\"format_version\"", "is not a whole number of at least 0");
    }
    if (n > FORMAT_VERSION) {
        throw ReadError("written by a newer version of Vantrel (record format " +
                        std::to_string(static_cast<long>(n)) + ")");
    }
    return static_cast<int>(n);
}

FamilyRecord family(const QJsonValue& value, const std::string& where, std::size_t curves) {
    const QJsonObject o = object(value, where);
    FamilyRecord f;
    f.stepped = text(member(o, "stepped", where, true), where + ".stepped");
    f.values = numbers(member(o, "values", where, true), where + ".values");
    const QJsonArray list = array(member(o, "curves", where, true), where + ".curves");
    for (qsizetype i = 0; i < list.size(); ++i) {
        f.curves.push_back(index(list[i], where + ".curves[" + std::to_string(i) + "]", curves));
    }
    if (f.curves.size() > f.values.size()) {
        refuse(where, "has more curves than values");
    }
    return f;
}

} // namespace

Record read_record(std::string_view bytes, std::string_view measurement) {
    files::require_text(bytes);
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        throw ReadError(
            "not a valid record: " + error.errorString().toStdString() + " at byte " +
            std::to_string(error.offset) +
            (error.offset >= static_cast<int>(bytes.size()) - 1 ? " (the file is truncated)" : ""));
    }
    if (!document.isObject()) {
        throw ReadError("not a record (the document is not a JSON object)");
    }
    const QJsonObject root = document.object();
    const std::string where = "the record";
    Record r;
    r.format_version = format_version(root);
    r.measurement = text(member(root, "measurement", where, true), "\"measurement\"");
    if (r.measurement.empty()) {
        refuse("\"measurement\"", "is empty");
    }
    const measure::Measurement* m = measure::find_measurement(r.measurement);
    if (m == nullptr) {
        throw ReadError("a record of '" + r.measurement + "', which is no measurement of this program");
    }
    if (!measurement.empty() && r.measurement != measurement) {
        throw ReadError("a record of " + r.measurement + ", not of " + std::string(measurement));
    }
    if (const QJsonValue program = member(root, "program", where, false); !program.isUndefined()) {
        const QJsonObject p = object(program, "\"program\"");
        r.program_name = text(member(p, "name", "\"program\"", false), "program.name");
        r.program_version = text(member(p, "version", "\"program\"", false), "program.version");
    }
    r.date = text(member(root, "date", where, false), "\"date\"");
    const bool own = r.format_version >= 1;
    const QJsonArray curves = array(member(root, "curves", where, true), "\"curves\"");
    for (qsizetype i = 0; i < curves.size(); ++i) {
        r.curves.push_back(curve(curves[i], "curves[" + std::to_string(i) + "]", own));
    }
    if (own) {
        if (const QJsonValue list = member(root, "families", where, false); !list.isUndefined()) {
            const QJsonArray families = array(list, "\"families\"");
            for (qsizetype i = 0; i < families.size(); ++i) {
                r.families.push_back(
                    family(families[i], "families[" + std::to_string(i) + "]", r.curves.size()));
            }
        }
    } else {
        // Before version 1 one set of settings, port and date stood for every curve, and the one
        // comparison was the newest curve's.
        const Settings shared =
            from_field_names(*m, settings(member(root, "settings", where, false), "settings"));
        const std::string port = text(member(root, "port", where, false), "\"port\"");
        for (LabelledCurve& c : r.curves) {
            c.settings = shared;
            c.port = port;
            c.date = r.date;
        }
        if (const QJsonValue c = member(root, "comparison", where, false); !c.isUndefined() && !c.isNull()) {
            const ComparisonRecord newest = comparison(c, "comparison");
            if (!r.curves.empty()) {
                r.curves.back().comparison = newest;
            }
        }
    }
    if (const QJsonValue parameters = member(root, "parameters", where, false); !parameters.isUndefined()) {
        const QJsonArray list = array(parameters, "\"parameters\"");
        for (qsizetype i = 0; i < list.size(); ++i) {
            r.parameters.push_back(
                parameter(list[i], "parameters[" + std::to_string(i) + "]", r.curves.size()));
        }
    }
    return r;
}

} // namespace record
