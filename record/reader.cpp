/*
 * Turns the bytes of a saved record into a Record, or throws and returns nothing. read_record()
 * prepares and parses the bytes, and a Reader then fills the Record part by part: Fields finds the
 * members of each object, small converters check kind and range, and a refusal names the path of
 * the part at fault. Curves come before families and parameters, because those refer to curves by
 * index. Records of older formats are read in their own layout and then taken through the upgrade
 * steps in order, and only after that are the settings checked against the measurement's rules.
 * One budget and one stop token serve the whole read.
 */
#include "record/record.h"

#include "communication/commands.h"
#include "files/budget.h"
#include "files/errors.h"
#include "files/numbers.h"
#include "files/text.h"
#include "measure/measurements.h"
#include "record/json.h"
#include "record/settings.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace record {
namespace {

using json::Kind;

// Channels and codes a record's readings may hold: the four ADC channels, and what two bytes on
// the wire can carry (a run keeps no reading above the converters' top code, but a file is read
// as the bytes could be).
constexpr int LAST_CHANNEL = 3;
constexpr int LARGEST_CODE = 65535;
using json::Value;
// A member of an object; empty when the object has none of that name.
using Member = std::optional<Value>;

// `what` reads on from the path in `where`, as in "curves[0].x[3] is not a number". Since this
// never returns, functions with a result can end on it.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
    throw ReadError(where + " " + what);
}

// Text taken from the file for a message: the start of it, safe to show.
std::string shown(std::string_view text) {
    // Counted in bytes. The dots appear only when something was cut off.
    constexpr std::size_t LONGEST = 40;
    return files::printable(text.substr(0, LONGEST)) + (text.size() > LONGEST ? "..." : "");
}

// For members where null and absence mean the same. Elsewhere the two differ: text(), for one,
// takes an absent member as empty but refuses a null.
bool absent_or_null(const Member& value) {
    return !value || value->kind == Kind::Null;
}

// The members of an object that the reader asks for, found in one pass over it; of members that
// share a name, the last counts. Members it does not ask for are passed over.
class Fields {
public:
    // Keeps views of the names, not copies, so they must outlive this object; the callers here
    // pass string literals.
    Fields(Value object, std::initializer_list<std::string_view> names)
        : names_(names)
        , values_(names.size()) {
        json::Members members(object);
        for (Value name{}, value{}; members.next(name, value);) {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (json::equals(name, names_[i])) {
                    // Overwrites what an earlier member of the same name left, which is how the
                    // last one comes to count.
                    values_[i] = value;
                    break;
                }
            }
        }
    }

    // `name` is one of those asked for.
    Member operator[](std::string_view name) const {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) {
                return values_[i];
            }
        }
        // A name missing from the constructor's list ends here too, and looks just like a member
        // the file does not have. A new member must therefore be added to that list as well as
        // read.
        return std::nullopt;
    }
    // Refuses only absence. A member that is null is returned, and the check of its kind at the
    // caller refuses it.
    Value required(std::string_view name, const std::string& where) const {
        const Member value = (*this)[name];
        if (!value) {
            refuse(where, "has no \"" + std::string(name) + "\"");
        }
        return *value;
    }

private:
    // Parallel to values_: the value found for names_[i] is values_[i].
    std::vector<std::string_view> names_;
    std::vector<Member> values_;
};

// Reads the parts of a record, charging what it keeps to the file's budget so that a file whose
// contents would take far more memory than its size is refused before they do.
class Reader {
public:
    Reader(std::size_t bytes, std::stop_token stop)
        : budget_(bytes)
        , stop_(std::move(stop)) {}

    Record record(Value root, std::string_view measurement);

private:
    // Called before each curve, so a stop takes effect between curves, not inside one.
    void check_stop() const {
        if (stop_.stop_requested()) {
            throw files::Stopped("the file was not read");
        }
    }

    std::string text(const Member& value, const std::string& where) {
        if (!value) {
            return {};
        }
        if (value->kind != Kind::String) {
            refuse(where, "is not a string");
        }
        return json::text(*value);
    }

    // Takes a JSON number, or a string that files::spelled_value() can turn into a double. A
    // number too large for a double is refused here, not turned into an infinity; a string that
    // spells no value falls through to the last refusal.
    double number(Value value, const std::string& where) {
        if (value.kind == Kind::Number) {
            if (const auto n = json::number(value)) {
                return *n;
            }
            refuse(where, "is a number beyond the range of a double");
        }
        if (value.kind == Kind::String) {
            if (const auto spelled = files::spelled_value(json::text(value))) {
                return *spelled;
            }
        }
        refuse(where, "is not a number");
    }

    // Empty means that the file gives no value. A value that is there but is no number is still
    // refused.
    std::optional<double> optional_number(const Member& value, const std::string& where) {
        if (absent_or_null(value)) {
            return std::nullopt;
        }
        return number(*value, where);
    }

    // Another kind and a number out of range both become -1, so one test refuses everything unfit.
    // With 3 curves, 0, 1, 2 and also 2.0 pass, while 1.5 and 3 do not; with no curves nothing
    // passes.
    int index(Value value, const std::string& where, std::size_t count) {
        const double n = value.kind == Kind::Number ? json::number(value).value_or(-1) : -1;
        if (!(n >= 0 && n < static_cast<double>(count) && n == std::floor(n))) {
            refuse(where, "is not the index of one of the " + std::to_string(count) + " curves");
        }
        return static_cast<int>(n);
    }

    // Hands the value back so that the check can stand inside the call that uses it, as in Fields
    // o(object(value, where), ...). array() does the same.
    static Value object(Value value, const std::string& where) {
        if (value.kind != Kind::Object) {
            refuse(where, "is not an object");
        }
        return value;
    }

    static Value array(Value value, const std::string& where) {
        if (value.kind != Kind::Array) {
            refuse(where, "is not an array");
        }
        return value;
    }

    // Counted first, so the vector is made once, at its size, and only once the budget allows it.
    std::vector<double> numbers(Value value, const std::string& where) {
        // The elements are walked twice, once to count and once to convert. The charge has to come
        // before reserve(), or a refused file would already have taken the memory.
        const std::size_t count = json::size(array(value, where));
        budget_.charge(count, sizeof(double));
        std::vector<double> out;
        out.reserve(count);
        json::Elements elements(value);
        for (Value element{}; elements.next(element);) {
            // Plain numbers are taken here without building a path for each. Only strings and
            // unfit elements go on to number() below, which needs the path for its message.
            if (element.kind == Kind::Number) {
                if (const auto n = json::number(element)) {
                    out.push_back(*n);
                    continue;
                }
            }
            // Every earlier element was pushed, so out.size() is the index of this one.
            out.push_back(number(element, where + "[" + std::to_string(out.size()) + "]"));
        }
        return out;
    }

    // Whole numbers from lo to hi, counted first as numbers() does.
    std::vector<int> integers(Value value, const std::string& where, int lo, int hi) {
        // Elements must be JSON numbers; unlike numbers(), this does not accept one spelled as a
        // string.
        const std::size_t count = json::size(array(value, where));
        budget_.charge(count, sizeof(int));
        std::vector<int> out;
        out.reserve(count);
        json::Elements elements(value);
        for (Value element{}; elements.next(element);) {
            out.push_back(integer(element, where + "[" + std::to_string(out.size()) + "]", lo, hi));
        }
        return out;
    }

    static int integer(Value value, const std::string& where, int lo, int hi) {
        // lo - 1.0 stands for anything that is no usable number, and fails the range test below.
        // It is computed as a double, so it cannot overflow even for the lowest int.
        const double n = value.kind == Kind::Number ? json::number(value).value_or(lo - 1.0) : lo - 1.0;
        // The value counts, not the way it is written: 1e2 passes as 100, and 0.5 is refused.
        if (!(n >= lo && n <= hi && n == std::floor(n))) {
            refuse(where, "is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        }
        return static_cast<int>(n);
    }

    // The codes a curve of `points` points was formed from (format version 2).
    measure::Readings readings(Value value, const std::string& where, std::size_t points) {
        // `points` is the length of the curve's x, so the curve's values must have been read
        // before this is called.
        const Fields o(object(value, where), {"channels", "dac0", "codes", "dac1", "held"});
        measure::Readings r;
        r.channels = integers(o.required("channels", where), where + ".channels", 0, LAST_CHANNEL);
        r.set_points = integers(o.required("dac0", where), where + ".dac0", 0, communication::FULL_SCALE_MV);
        r.codes = integers(o.required("codes", where), where + ".codes", 0, LARGEST_CODE);
        // There is one set-point for each point and one code for each point and channel: 50 points
        // on 3 channels need 50 set-points and 150 codes. An empty channel list needs its own
        // test, as 50 * 0 codes would match an empty list of codes. For a curve without points it
        // is allowed.
        if (r.set_points.size() != points || r.codes.size() != points * r.channels.size() ||
            (points > 0 && r.channels.empty())) {
            refuse(where, "does not hold " + std::to_string(points) + " points' readings (" +
                              std::to_string(r.channels.size()) + " a point, " +
                              std::to_string(r.set_points.size()) + " set-points, " +
                              std::to_string(r.codes.size()) + " codes)");
        }
        if (const Member dac1 = o["dac1"]; !absent_or_null(dac1)) {
            r.dac1 = integer(*dac1, where + ".dac1", 0, communication::FULL_SCALE_MV);
        }
        // Only absence is tested, so a null "held" is refused by array(), whereas a null "dac1"
        // counts as not given.
        if (const Member held = o["held"]) {
            const Value list = array(*held, where + ".held");
            budget_.charge(json::size(list), sizeof(measure::Reading));
            json::Elements elements(list);
            for (Value element{}; elements.next(element);) {
                const std::string at = where + ".held[" + std::to_string(r.held.size()) + "]";
                // One range serves both numbers of the pair, so the channel is tested again below:
                // [3, 70] passes, [4, 70] does not. integers() charges the budget for each pair
                // too.
                const std::vector<int> pair = integers(element, at, 0, LARGEST_CODE);
                if (pair.size() != 2 || pair[0] > LAST_CHANNEL) {
                    refuse(at, "is not a channel and its code");
                }
                r.held.push_back({pair[0], pair[1]});
            }
        }
        return r;
    }

    // The kind in the file decides what the setting holds. A string stays text even if it spells a
    // number, unlike in number(). Null, arrays and objects are refused.
    Setting setting(Value value, const std::string& where) {
        switch (value.kind) {
        case Kind::True:
            return true;
        case Kind::False:
            return false;
        case Kind::String:
            return json::text(value);
        case Kind::Number:
            return number(value, where);
        default:
            refuse(where, "is not a number, a switch or a name");
        }
    }

    // An absent member gives no settings; null is refused. Names are compared with their escapes
    // undone, and of two that are equal the later one stays.
    Settings settings(const Member& value, const std::string& where) {
        Settings s;
        if (!value) {
            return s;
        }
        json::Members members(object(*value, where));
        for (Value name{}, item{}; members.next(name, item);) {
            const std::string key = json::text(name);
            // Charged before the entry is made, with the length of the name on top of the fixed
            // part, since the file sets both the number of names and their length.
            budget_.charge(sizeof(Settings::value_type) + 32 + key.size());
            s[key] = setting(item, where + "." + shown(key));
        }
        return s;
    }

    // A curve of a record of `version`: from version 1 with its own settings, port, date and
    // comparison (and the port's stable name and board's serial number where known), from
    // version 2 with its readings.
    LabelledCurve curve(Value value, const std::string& where, int version) {
        // Lists the members of every version. Which of them are read depends on `version` below.
        const Fields o(object(value, where),
                       {"label", "x_unit", "y_unit", "x", "y", "settings", "port", "port_stable_name",
                        "board_serial", "date", "comparison", "readings"});
        LabelledCurve c;
        c.label = text(o["label"], where + ".label");
        c.x_unit = text(o["x_unit"], where + ".x_unit");
        c.y_unit = text(o["y_unit"], where + ".y_unit");
        const Value x = o.required("x", where), y = o.required("y", where);
        c.curve.x = numbers(x, where + ".x");
        c.curve.y = numbers(y, where + ".y");
        // The two lists are read separately, so nothing before this makes them pair up. readings()
        // later relies on one length for both.
        if (c.curve.x.size() != c.curve.y.size()) {
            refuse(where, "has x and y of unequal length (" + std::to_string(c.curve.x.size()) + " and " +
                              std::to_string(c.curve.y.size()) + " values)");
        }
        // For version 0 these stay unset even if the curve has such members; upgrade_from_0()
        // fills settings, port and date from the record.
        if (version >= 1) {
            c.settings = settings(o["settings"], where + ".settings");
            c.port = text(o["port"], where + ".port");
            c.port_stable_name = text(o["port_stable_name"], where + ".port_stable_name");
            c.board_serial = text(o["board_serial"], where + ".board_serial");
            c.date = text(o["date"], where + ".date");
            if (const Member k = o["comparison"]; !absent_or_null(k)) {
                c.comparison = comparison(*k, where + ".comparison");
            }
        }
        // Comes after x and y because their length is what the readings are checked against. In a
        // record below version 2 the member is passed over, whatever it holds.
        if (const Member r = o["readings"]; version >= 2 && !absent_or_null(r)) {
            c.curve.readings = readings(*r, where + ".readings", c.curve.x.size());
        }
        return c;
    }

    // `curves` is the number of curves already read, the limit for "curve". Without a "value" the
    // parameter keeps an empty one, while a missing uncertainty becomes 0.
    analysis::Parameter parameter(Value value, const std::string& where, std::size_t curves) {
        const Fields o(object(value, where),
                       {"curve", "name", "value", "uncertainty", "unit", "model", "note"});
        analysis::Parameter p;
        p.curve = index(o.required("curve", where), where + ".curve", curves);
        p.name = text(o.required("name", where), where + ".name");
        p.value = optional_number(o["value"], where + ".value");
        p.uncertainty = optional_number(o["uncertainty"], where + ".uncertainty").value_or(0);
        p.unit = text(o["unit"], where + ".unit");
        p.model = text(o["model"], where + ".model");
        p.note = text(o["note"], where + ".note");
        return p;
    }

    // Reads a curve's own comparison and also the single one of a version 0 record; only the path
    // differs.
    ComparisonRecord comparison(Value value, const std::string& where) {
        const Fields o(object(value, where),
                       {"reference", "reference_curve", "reference_label", "unit", "max_deviation",
                        "rms_deviation", "max_percent", "rms_percent", "overlap_from", "overlap_to", "note",
                        "tolerance_percent", "pass"});
        ComparisonRecord c;
        c.reference = text(o["reference"], where + ".reference");
        const Member reference_curve = o["reference_curve"];
        // An absent member gives 0, but a null is refused. -1 is the lowest value allowed.
        c.reference_curve = reference_curve ? integer(*reference_curve, where + ".reference_curve", -1,
                                                      std::numeric_limits<int>::max())
                                            : 0;
        c.reference_label = text(o["reference_label"], where + ".reference_label");
        c.unit = text(o["unit"], where + ".unit");
        analysis::Comparison& d = c.comparison;
        // Pairs each name with the place its number goes. `d` refers to c.comparison, so the
        // numbers land directly in the result. Only the first pair is spelled out; the rest take
        // its type.
        for (auto [key, field] : {std::pair{"max_deviation", &d.max_deviation},
                                  {"rms_deviation", &d.rms_deviation},
                                  {"max_percent", &d.max_percent},
                                  {"rms_percent", &d.rms_percent}}) {
            *field = optional_number(o[key], where + "." + key);
        }
        d.overlap_from = optional_number(o["overlap_from"], where + ".overlap_from").value_or(0);
        d.overlap_to = optional_number(o["overlap_to"], where + ".overlap_to").value_or(0);
        d.note = text(o["note"], where + ".note");
        c.tolerance_percent = optional_number(o["tolerance_percent"], where + ".tolerance_percent");
        const Member pass = o["pass"];
        // Three outcomes are kept apart: true, false, and not given, which leaves c.pass as it was
        // made. Anything else, such as 1 or "true", is refused.
        if (pass && (pass->kind == Kind::True || pass->kind == Kind::False)) {
            c.pass = pass->kind == Kind::True;
        } else if (!absent_or_null(pass)) {
            refuse(where + ".pass", "is not true, false or null");
        }
        return c;
    }

    // The entries of "curves" are indexes into the record's curves, which must therefore have been
    // read already.
    FamilyRecord family(Value value, const std::string& where, std::size_t curves) {
        const Fields o(object(value, where), {"stepped", "values", "curves"});
        FamilyRecord f;
        f.stepped = text(o.required("stepped", where), where + ".stepped");
        f.values = numbers(o.required("values", where), where + ".values");
        const Value list = array(o.required("curves", where), where + ".curves");
        budget_.charge(json::size(list), sizeof(int));
        json::Elements elements(list);
        for (Value element{}; elements.next(element);) {
            f.curves.push_back(
                index(element, where + ".curves[" + std::to_string(f.curves.size()) + "]", curves));
        }
        // Fewer curves than values is accepted: 5 values with 3 curves pass, 5 values with 6 do
        // not.
        if (f.curves.size() > f.values.size()) {
            refuse(where, "has more curves than values");
        }
        return f;
    }

    // One budget for the whole record, so many small lists are charged against the same allowance
    // as one large one.
    files::ReadBudget budget_;
    std::stop_token stop_;
};

// Format version 0 kept one set of settings, one port and one comparison for the whole record.
struct Version0 {
    Settings settings;
    std::string port;
    std::optional<ComparisonRecord> comparison;
};

// Each step takes a record read in its version's layout to the next version's; a record goes
// through every step from its own version on.

// 0 -> 1: the one set of settings, port and date stand for every curve, and the one comparison
// was the newest curve's.
void upgrade_from_0(Record& r, Version0 old) {
    // Every curve gets its own copy of the settings; Reader::record() charges for the copies
    // before it calls this. r.date must already be read.
    for (LabelledCurve& c : r.curves) {
        c.settings = old.settings;
        c.port = old.port;
        c.date = r.date;
    }
    // With no curves there is nothing to attach the comparison to, and it is dropped.
    if (old.comparison && !r.curves.empty()) {
        r.curves.back().comparison = std::move(old.comparison);
    }
}

// 1 -> 2: x and y were stored multiplied by the curve's multipliers; they are now kept in the
// units the measurement defines, the multipliers being how they are shown. A multiplier of 0
// left nothing to divide back: such values stay as they were.
void upgrade_from_1(Record& r, const measure::Measurement& m) {
    // Reads the multipliers from each curve's own settings, so for a version 0 record
    // upgrade_from_0() must have run first.
    for (LabelledCurve& c : r.curves) {
        for (auto [key, values] : {std::pair{measure::X_MULTIPLIER_FIELD.option, &c.curve.x},
                                   std::pair{measure::Y_MULTIPLIER_FIELD.option, &c.curve.y}}) {
            // A missing multiplier counts as 1 and changes nothing. With a multiplier of 1000, a
            // stored 2500 becomes 2.5.
            const double multiplier = number_setting(c.settings, key).value_or(1);
            if (multiplier != 1 && multiplier != 0 && std::isfinite(multiplier)) {
                for (double& v : *values) {
                    v /= multiplier;
                }
            }
        }
        // The units read from the file are replaced, so that they go with the values as they now
        // stand.
        c.x_unit = measure::x_unit(m);
        c.y_unit = measure::y_unit(m);
    }
}

// The record's format version: 0 for a file written before versions, which has none.
int format_version(const Member& version, const Member& name) {
    // Both must be missing. If either is there, "format" has to hold the right name, so a file
    // with a version but no format is refused and not read as version 0.
    if (!version && !name) {
        return 0;
    }
    if (!name || name->kind != Kind::String || !json::equals(*name, FORMAT_NAME)) {
        throw ReadError("not a Vantrel record (\"format\" is not \"" + std::string(FORMAT_NAME) + "\")");
    }
    // A missing version, another kind and a number too large for a double all become -1 and are
    // refused together.
    const double n = version && version->kind == Kind::Number ? json::number(*version).value_or(-1) : -1;
    if (!(n >= 0 && n == std::floor(n))) {
        refuse("\"format_version\"", "is not a whole number of at least 0");
    }
    // Compared as a double, before the cast: a huge number would not fit an int.
    if (n > FORMAT_VERSION) {
        char shown[32];
        // Below 1e15 the whole number is printed, at most 15 digits. Beyond that the short form is
        // used, because 1e300 written out would need 301 digits and not fit the buffer.
        std::snprintf(shown, sizeof shown, n < 1e15 ? "%.0f" : "%.3g", n);
        throw ReadError("written by a newer version of Vantrel (record format " + std::string(shown) + ")");
    }
    return static_cast<int>(n);
}

// The order matters. The version decides which members are read, the measurement must be known
// before settings can be translated or checked, and the curves are counted before anything refers
// to them.
Record Reader::record(Value root, std::string_view measurement) {
    const std::string where = "the record";
    const Fields o(root, {"format", "format_version", "measurement", "program", "date", "curves", "families",
                          "parameters", "settings", "port", "comparison"});
    Record r;
    r.format_version = format_version(o["format_version"], o["format"]);
    r.measurement = text(o.required("measurement", where), "\"measurement\"");
    if (r.measurement.empty()) {
        refuse("\"measurement\"", "is empty");
    }
    const measure::Measurement* m = measure::find_measurement(r.measurement);
    if (m == nullptr) {
        throw ReadError("a record of '" + shown(r.measurement) +
                        "', which is no measurement of this program");
    }
    // An empty `measurement` from the caller accepts a record of any known measurement.
    if (!measurement.empty() && r.measurement != measurement) {
        throw ReadError("a record of " + r.measurement + ", not of " + std::string(measurement));
    }
    // May be absent, but if it is there it must be an object; a null is refused.
    if (const Member program = o["program"]) {
        const Fields p(object(*program, "\"program\""), {"name", "version"});
        r.program_name = text(p["name"], "program.name");
        r.program_version = text(p["version"], "program.version");
    }
    r.date = text(o["date"], "\"date\"");
    const Value curves = array(o.required("curves", where), "\"curves\"");
    const std::size_t count = json::size(curves);
    // Has to come before reserve(), so that no room is made for a number of curves that is
    // refused.
    files::check_curve_count(count);
    r.curves.reserve(count);
    json::Elements elements(curves);
    for (Value element{}; elements.next(element);) {
        check_stop();
        r.curves.push_back(
            curve(element, "curves[" + std::to_string(r.curves.size()) + "]", r.format_version));
    }
    if (r.format_version >= 1) {
        // Only records from version 1 on are asked for families; in a version 0 record the member
        // is passed over.
        if (const Member list = o["families"]) {
            const Value families = array(*list, "\"families\"");
            budget_.charge(json::size(families), sizeof(FamilyRecord));
            json::Elements items(families);
            for (Value item{}; items.next(item);) {
                r.families.push_back(
                    family(item, "families[" + std::to_string(r.families.size()) + "]", r.curves.size()));
            }
        }
    } else {
        Version0 old;
        // The names of the settings go through from_field_names() first, so the upgrade steps and
        // broken_setting() get its result and not the names as the file has them.
        old.settings = from_field_names(*m, settings(o["settings"], "settings"));
        // upgrade_from_0() will copy these settings into every curve. Reading them charged for one
        // set, so the loop starts at 1: with 4 curves, 3 more sets are charged, before any copy is
        // made.
        for (std::size_t i = 1; i < r.curves.size(); ++i) {
            budget_.charge(old.settings.size(), sizeof(Settings::value_type) + 32);
        }
        old.port = text(o["port"], "\"port\"");
        if (const Member c = o["comparison"]; !absent_or_null(c)) {
            old.comparison = comparison(*c, "comparison");
        }
        upgrade_from_0(r, std::move(old));
    }
    // A version 0 record has just been brought to version 1 above, so it takes this step as well.
    if (r.format_version < 2) {
        upgrade_from_1(r, *m);
    }
    // Settings the measurement's rules refuse are refused here, as the command line refuses its
    // options: nothing is measured, analysed or put in a form with them.
    for (std::size_t i = 0; i < r.curves.size(); ++i) {
        // Runs after the upgrades, so settings of every version are tested in the same form. The
        // message names the place where the file has them: the curve's own, or the single
        // "settings" of a version 0 record.
        if (const auto broken = broken_setting(*m, r.curves[i].settings)) {
            refuse(r.format_version >= 1 ? "curves[" + std::to_string(i) + "].settings:" : "\"settings\":",
                   *broken);
        }
    }
    // Read alike for every version. Each parameter names a curve by index, so this needs the final
    // number of curves.
    if (const Member parameters = o["parameters"]) {
        const Value list = array(*parameters, "\"parameters\"");
        budget_.charge(json::size(list), sizeof(analysis::Parameter));
        json::Elements items(list);
        for (Value item{}; items.next(item);) {
            r.parameters.push_back(
                parameter(item, "parameters[" + std::to_string(r.parameters.size()) + "]", r.curves.size()));
        }
    }
    // r.format_version still holds the version the file was written in, also after an upgrade.
    return r;
}

} // namespace

Record read_record(std::string_view bytes, std::string_view measurement, const std::stop_token& stop) {
    // Taken off before parsing, because the checker would refuse the mark as no value. Offsets in
    // the parser's messages count from after it.
    bytes = files::without_byte_order_mark(bytes);
    files::require_text(bytes);
    const Value root = json::parse(bytes);
    // Any JSON value can be a valid document, so the kind is tested here; Reader::record() gives
    // the root to Fields without testing it.
    if (root.kind != Kind::Object) {
        throw ReadError(std::string("not a record: the document is ") + json::kind_name(root.kind) +
                        ", not an object");
    }
    return Reader(bytes.size(), stop).record(root, measurement);
}

} // namespace record
