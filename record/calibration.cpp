/*
 * Turns a board's calibration steps into JSON text and back, works out constants from their raw
 * readings, and keeps an applied calibration among a curve's settings. Reading goes from the
 * parsed JSON through Fields, which checks names and types, to step_of for each step, and ends
 * with a run of work_out, so that readings without usable constants are refused. Writing runs
 * work_out too, but leaves the constants out when it fails. No state is kept between calls: the
 * functions share only the CalibrationFile or Settings handed to them.
 */
#include "record/calibration.h"

#include "communication/commands.h"
#include "files/numbers.h"
#include "files/read_file.h"
#include "files/text.h"
#include "measure/measurements.h"
#include "record/json.h"
#include "record/settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace record {
namespace {

using json::Kind;
using json::Value;

constexpr int LARGEST_CODE = 65535;

// Being noreturn is what lets Fields::required end on this call without returning a value.
[[noreturn]] void refuse(const std::string& what) {
    throw ReadError("not a valid calibration: " + what);
}

std::string estimate(const measure::Estimate& e) {
    return "{\"value\": " + files::format_number(e.value) +
           ", \"uncertainty\": " + files::format_number(e.uncertainty) + "}";
}

// The members of an object by name; a name given twice is refused, since a calibration is not
// something to guess about.
class Fields {
public:
    // Collects the known members in one pass, so their order in the text does not matter. `where`
    // is the place named in messages, such as steps[0].readings.
    Fields(Value object, const std::string& where, std::initializer_list<std::string_view> known)
        : where_(where) {
        if (object.kind != Kind::Object) {
            refuse(where + " is not an object");
        }
        json::Members members(object);
        for (Value name{}, value{}; members.next(name, value);) {
            const std::string key = json::text(name);
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                continue; // members a later version adds are passed over
            }
            // Runs after unknown names are passed over, so a repeated name is refused only when it
            // is one of `known`.
            for (const auto& [seen, _] : values_) {
                if (seen == key) {
                    refuse(where + " has \"" + files::printable(key) + "\" twice");
                }
            }
            values_.emplace_back(key, value);
        }
    }

    std::optional<Value> optional(std::string_view name) const {
        for (const auto& [key, value] : values_) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }
    Value required(std::string_view name) const {
        if (const auto value = optional(name)) {
            return *value;
        }
        refuse(where_ + " has no \"" + std::string(name) + "\"");
    }
    std::string text(std::string_view name, bool needed = true) const {
        // With `needed` false a missing member gives an empty string, but one that is present must
        // still be a string: a "port" of 5 is refused either way.
        const auto value = needed ? std::optional(required(name)) : optional(name);
        if (!value) {
            return {};
        }
        if (value->kind != Kind::String) {
            refuse(where_ + "." + std::string(name) + " is not a string");
        }
        return json::text(*value);
    }
    double number(std::string_view name) const {
        const Value value = required(name);
        // The kind is checked first, so a string such as "100" does not count as a number; it ends
        // in the same refusal as an infinite value.
        const auto n = value.kind == Kind::Number ? json::number(value) : std::nullopt;
        if (!n || !std::isfinite(*n)) {
            refuse(where_ + "." + std::string(name) + " is not a finite number");
        }
        return *n;
    }

private:
    std::string where_;
    std::vector<std::pair<std::string, Value>> values_;
};

std::vector<int> whole_numbers(Value array, const std::string& where, int lo, int hi) {
    if (array.kind != Kind::Array) {
        refuse(where + " is not an array");
    }
    std::vector<int> out;
    out.reserve(json::size(array));
    json::Elements elements(array);
    for (Value element{}; elements.next(element);) {
        // Anything that is not a number becomes lo - 1, which the range test refuses, so one check
        // covers wrong types, fractions and values out of range. With lo = 0 and hi = 3, `true`
        // becomes -1 and fails the range, while 2.5 fails the floor test.
        const double n = element.kind == Kind::Number ? json::number(element).value_or(lo - 1.0) : lo - 1.0;
        if (!(n >= lo && n <= hi && n == std::floor(n))) {
            refuse(where + "[" + std::to_string(out.size()) + "] is not a whole number from " +
                   std::to_string(lo) + " to " + std::to_string(hi));
        }
        // Exact, since n is whole and between two ints by now; casting a value such as 1e300
        // before the range test would be undefined.
        out.push_back(static_cast<int>(n));
    }
    return out;
}

bool is_date(std::string_view date) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char z = 0;
    // The length test refuses text after the Z, which sscanf would leave unread without complaint.
    // The seventh conversion is the Z itself. The copy into a string is needed because a
    // string_view need not end in a NUL.
    if (date.size() != 20 ||
        std::sscanf(std::string(date).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour,
                    &minute, &second, &z) != 7 ||
        z != 'Z') {
        return false;
    }
    // Second 60 is let through for leap seconds.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second <= 60;
}

std::optional<long long> seconds_of(std::string_view date) {
    if (!is_date(date)) {
        return std::nullopt;
    }
    std::tm tm{};
    std::sscanf(std::string(date).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. timegm then
    // takes the fields as UTC, where mktime would apply the local time zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(timegm(&tm));
}

CalibrationStepRecord step_of(Value value, const std::string& where) {
    const Fields o(value, where, {"step", "date", "ohms", "tolerance_percent", "readings"});
    CalibrationStepRecord s;
    const std::string name = o.text("step");
    const auto step = measure::step_named(name);
    if (!step) {
        // The name comes from the file and can be of any length; 40 characters of it keep the
        // message short.
        refuse(where + ".step \"" + files::printable(name.substr(0, 40)) +
               "\" is not open, short or resistor");
    }
    s.step = *step;
    s.date = o.text("date");
    if (!is_date(s.date)) {
        refuse(where + ".date is not a date like 2026-12-18T09:30:00Z");
    }
    // Only the resistor step needs these two members. For the other steps they are not looked at
    // even when present, and both fields stay 0.
    if (s.step == measure::CalibrationStep::resistor) {
        s.ohms = o.number("ohms");
        if (!(s.ohms > 0)) {
            refuse(where + ".ohms is not above 0");
        }
        s.tolerance_percent = o.number("tolerance_percent");
        // Below 100 % the resistor's lower limit, ohms × (1 - tolerance / 100), stays above 0.
        if (!(s.tolerance_percent >= 0 && s.tolerance_percent < 100)) {
            refuse(where + ".tolerance_percent is not from 0 to below 100");
        }
    }
    const std::string at = where + ".readings";
    const Fields r(o.required("readings"), at, {"channels", "dac0", "codes"});
    s.readings.channels = whole_numbers(r.required("channels"), at + ".channels", 0, 3);
    // The order counts as well: [1, 0] is refused, as is a list with one channel.
    if (s.readings.channels != std::vector<int>{measure::ADC_CH0, measure::ADC_CH1}) {
        refuse(at + ".channels is not [0, 1]: the step's readings are no VA sweep");
    }
    s.readings.set_points = whole_numbers(r.required("dac0"), at + ".dac0", 0, communication::FULL_SCALE_MV);
    s.readings.codes = whole_numbers(r.required("codes"), at + ".codes", 0, LARGEST_CODE);
    // Each set-point has one code per channel, so 3 set-points need exactly 6 codes.
    if (s.readings.codes.size() != 2 * s.readings.set_points.size()) {
        refuse(at + ".codes does not hold two readings for each of the " +
               std::to_string(s.readings.set_points.size()) + " set-points");
    }
    return s;
}

} // namespace

// The pointer leads into file.steps, so it must not be used after steps are added, sorted or
// replaced.
const CalibrationStepRecord* find_step(const CalibrationFile& file, measure::CalibrationStep step) {
    for (const CalibrationStepRecord& s : file.steps) {
        if (s.step == step) {
            return &s;
        }
    }
    return nullptr;
}

void add_step(CalibrationFile& file, CalibrationStepRecord step) {
    // Has to come before the moves below, which take the date's text out of `step`. The file takes
    // this date even when it is earlier than the one it had.
    file.date = step.date;
    for (CalibrationStepRecord& s : file.steps) {
        if (s.step == step.step) {
            // The list holds at most one record for each step, and replacing one in its place
            // keeps the list's order, so no sort is needed here.
            s = std::move(step);
            return;
        }
    }
    file.steps.push_back(std::move(step));
    // Kept in the order they are measured, whatever order they were taken in.
    std::stable_sort(
        file.steps.begin(), file.steps.end(),
        [](const CalibrationStepRecord& a, const CalibrationStepRecord& b) { return a.step < b.step; });
}

std::vector<measure::CalibrationStep> missing_steps(const CalibrationFile& file) {
    std::vector<measure::CalibrationStep> missing;
    for (const measure::CalibrationStep step : measure::CALIBRATION_STEPS) {
        if (!find_step(file, step)) {
            missing.push_back(step);
        }
    }
    return missing;
}

WorkedOut work_out(const CalibrationFile& file) {
    const CalibrationStepRecord* open = find_step(file, measure::CalibrationStep::open);
    const CalibrationStepRecord* shorted = find_step(file, measure::CalibrationStep::shorted);
    const CalibrationStepRecord* resistor = find_step(file, measure::CalibrationStep::resistor);
    WorkedOut out;
    // Without the open step nothing is worked out, even when the other steps are there; this is an
    // empty result, not an error.
    if (!open) {
        return out;
    }
    // From the open step alone only A0 is known, so only adc[0] is checked and a1 stays false. A
    // resistor step already in the file has no effect until the shorted step is in too.
    if (!shorted) {
        out.calibration = measure::calibrate_open(open->readings);
        const measure::ChannelCorrection& a0 = out.calibration->adc[0];
        // Written as !(gain > 0) rather than gain <= 0, the test also holds for a NaN, which
        // compares false with everything.
        if (!std::isfinite(a0.offset.value) || !std::isfinite(a0.gain.value) || !(a0.gain.value > 0) ||
            !std::isfinite(a0.offset.uncertainty) || !std::isfinite(a0.gain.uncertainty)) {
            throw std::invalid_argument("the open step's readings work out to no finite offset and gain");
        }
        return out;
    }
    out.a1 = true;
    out.calibration =
        measure::calibrate(open->readings, shorted->readings, resistor ? &resistor->readings : nullptr,
                           resistor ? resistor->ohms : 0);
    // Readings a board could give work out to finite constants and positive gains; a file whose
    // do not (set-points all alike, say) is no calibration.
    const measure::Calibration& c = *out.calibration;
    for (const measure::Estimate& e : {c.adc[0].offset, c.adc[0].gain, c.adc[1].offset, c.adc[1].gain}) {
        if (!std::isfinite(e.value) || !std::isfinite(e.uncertainty)) {
            throw std::invalid_argument("the steps' readings work out to no finite offset and gain");
        }
    }
    if (!(c.adc[0].gain.value > 0) || !(c.adc[1].gain.value > 0)) {
        throw std::invalid_argument("the steps' readings work out to a gain that is not above 0");
    }
    // An empty sense_ohms passes; only a value that was worked out is checked. This comes before
    // the tolerance is added, so the spread below starts from a finite, positive resistance.
    if (c.sense_ohms && !(std::isfinite(c.sense_ohms->value) && c.sense_ohms->value > 0 &&
                          std::isfinite(c.sense_ohms->uncertainty))) {
        throw std::invalid_argument("the resistor step works out to no sense resistance above 0 ohm");
    }
    if (resistor && out.calibration->sense_ohms) {
        // A tolerance is a bound: an even spread within it has a standard deviation of bound / √3.
        measure::Estimate& sense = *out.calibration->sense_ohms;
        // Independent uncertainties add as squares. For a sense resistance of 10 ohm with
        // uncertainty 0.02 and a 1 % resistor, the tolerance gives 10 × 0.01 / √3 ≈ 0.058, and
        // together they come to about 0.061.
        sense.uncertainty =
            std::hypot(sense.uncertainty, sense.value * resistor->tolerance_percent / 100.0 / std::sqrt(3.0));
    }
    return out;
}

// A calibration from the open step alone is held back here, since A1's constants are not known
// from it. An std::invalid_argument from work_out goes on to the caller.
std::optional<measure::Calibration> usable_calibration(const CalibrationFile& file) {
    WorkedOut worked = work_out(file);
    return worked.a1 ? worked.calibration : std::nullopt;
}

std::string write_calibration(const CalibrationFile& file) {
    std::string out =
        "{\n  \"format\": " + json::quoted(CALIBRATION_FORMAT_NAME) +
        ", \"format_version\": " + std::to_string(CALIBRATION_FORMAT_VERSION) +
        ",\n  \"program\": {\"name\": \"vantrel\", \"version\": " + json::quoted(program_version()) +
        "},\n  \"board\": {\"key\": " + json::quoted(file.board.key) +
        ", \"port\": " + json::quoted(file.board.port) +
        ", \"stable_name\": " + json::quoted(file.board.stable_name) +
        ", \"serial_number\": " + json::quoted(file.board.serial_number) +
        "},\n  \"date\": " + json::quoted(file.date) + ",\n  \"steps\": [";
    for (std::size_t i = 0; i < file.steps.size(); ++i) {
        const CalibrationStepRecord& s = file.steps[i];
        // The comma goes before each step but the first, so the array has no trailing comma, which
        // JSON forbids.
        out += std::string(i ? "," : "") + "\n    {\"step\": " + json::quoted(measure::step_name(s.step)) +
               ", \"date\": " + json::quoted(s.date);
        if (s.step == measure::CalibrationStep::resistor) {
            out += ", \"ohms\": " + files::format_number(s.ohms) +
                   ", \"tolerance_percent\": " + files::format_number(s.tolerance_percent);
        }
        out += ",\n     \"readings\": {\"channels\": " + json::integers(s.readings.channels) +
               ",\n       \"dac0\": " + json::integers(s.readings.set_points) +
               ",\n       \"codes\": " + json::integers(s.readings.codes) + "}}";
    }
    out += "\n  ],\n  \"constants\": {";
    WorkedOut worked;
    try {
        worked = work_out(file);
    } catch (const std::invalid_argument&) {
        // Readings that do not work out are kept as they are, without constants.
    }
    // Gathered before writing because how many there are depends on the steps; the loop below then
    // sets the commas, and an empty list closes as {}.
    std::vector<std::string> constants;
    if (worked.calibration) {
        const measure::Calibration& c = *worked.calibration;
        constants.push_back("\"a0_offset\": " + estimate(c.adc[0].offset));
        constants.push_back("\"a0_gain\": " + estimate(c.adc[0].gain));
        // With the open step alone adc[1] has not been measured, so its entries are left out
        // rather than written as if they were known.
        if (worked.a1) {
            constants.push_back("\"a1_offset\": " + estimate(c.adc[1].offset));
            constants.push_back("\"a1_gain\": " + estimate(c.adc[1].gain));
        }
        if (c.sense_ohms) {
            constants.push_back("\"sense_ohms\": " + estimate(*c.sense_ohms));
        }
    }
    for (std::size_t i = 0; i < constants.size(); ++i) {
        out += (i ? ",\n    " : "\n    ") + constants[i];
    }
    return out + (constants.empty() ? "}\n}\n" : "\n  }\n}\n");
}

CalibrationFile read_calibration(std::string_view bytes) {
    Value root{};
    try {
        root = json::parse(files::without_byte_order_mark(bytes));
    } catch (const ReadError& error) {
        // The JSON reader words its errors for records.
        std::string what = error.what();
        if (const std::string record = "not a valid record"; what.starts_with(record)) {
            what.replace(0, record.size(), "not a valid calibration");
        }
        throw ReadError(what);
    }
    if (root.kind != Kind::Object) {
        refuse("the document is not an object");
    }
    const Fields top(root, "the document",
                     {"format", "format_version", "board", "date", "steps", "constants"});
    // The format and its version are checked before the other members, so a file of another kind
    // is reported as such and not as a calibration with a missing board.
    if (top.text("format") != CALIBRATION_FORMAT_NAME) {
        refuse("\"format\" is not \"vantrel-calibration\"");
    }
    const double version = top.number("format_version");
    if (version != std::floor(version) || version < 1) {
        refuse("\"format_version\" is not a whole number of at least 1");
    }
    // Thrown directly, not through refuse, whose message would call the file invalid. Version 1.5
    // does not get this far, as it is not whole.
    if (version > CALIBRATION_FORMAT_VERSION) {
        throw ReadError("written by a newer version of Vantrel (calibration format " +
                        files::format_number(version) + ")");
    }
    CalibrationFile file;
    const Fields board(top.required("board"), "board", {"key", "port", "stable_name", "serial_number"});
    file.board = {board.text("key"), board.text("port", false), board.text("stable_name", false),
                  board.text("serial_number", false)};
    file.date = top.text("date");
    if (!is_date(file.date)) {
        refuse("\"date\" is not a date like 2026-12-18T09:30:00Z");
    }
    const Value steps = top.required("steps");
    if (steps.kind != Kind::Array) {
        refuse("\"steps\" is not an array");
    }
    json::Elements elements(steps);
    for (Value element{}; elements.next(element);) {
        // Each element either adds one step or throws, so the number of steps so far is also the
        // element's index.
        const std::string where = "steps[" + std::to_string(file.steps.size()) + "]";
        CalibrationStepRecord step = step_of(element, where);
        // Checked before the step is added, so the search sees only the earlier ones. The steps
        // stay in the order the file has them until add_step sorts them.
        if (find_step(file, step.step)) {
            refuse(where + " is a second " + std::string(measure::step_name(step.step)) + " step");
        }
        file.steps.push_back(std::move(step));
    }
    // The member may be missing, and its values are never read: changing a constant in the file by
    // hand has no effect on what is worked out.
    if (const auto constants = top.optional("constants"); constants && constants->kind != Kind::Object) {
        refuse("\"constants\" is not an object");
    }
    // The readings must work out: a file whose constants could not be worked out is no calibration.
    try {
        // The result is dropped; only the exception matters. A file without the open step gives an
        // empty result and is accepted, so a calibration can be saved and continued step by step.
        work_out(file);
    } catch (const std::invalid_argument& error) {
        refuse(error.what());
    }
    return file;
}

CalibrationFile load_calibration(const std::string& path, const std::stop_token& stop) {
    // Outside the try, so an error from reading the file goes on as it was thrown; only parsing
    // errors get the path put in front here.
    const std::string content = files::read_text_file(path, stop);
    try {
        return read_calibration(content);
    } catch (const ReadError& error) {
        throw ReadError(path + ": " + error.what());
    }
}

std::string calibrations_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is passed over in favour of HOME, as the XDG base directory rules
    // ask.
    if (data && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    return base + "/vantrel/calibrations";
}

std::string file_safe(std::string_view key) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (const char c : key) {
        // isalnum is undefined for negative values, which a plain char above 127 can have; the hex
        // lookups below need the unsigned value as well.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '.' || c == '-') {
            out += c;
        } else {
            // '_' itself comes here and becomes "_5f", which keeps the names apart: the key "a/b"
            // gives "a_2fb", and the key "a_2fb" gives "a_5f2fb".
            out += '_';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    // "." and ".." name folders, not files.
    if (out.empty() || out == "." || out == "..") {
        // Gives "_", "_." and "_..". No other key can give these, since an escape's '_' is
        // followed by two hex digits.
        out = "_" + out;
    }
    return out;
}

std::string default_calibration_path(std::string_view board_key) {
    const std::string folder = calibrations_folder();
    // Without a folder the path stays empty; joining anyway would give a file at the root, such as
    // "/board.json".
    return folder.empty() ? std::string() : folder + "/" + file_safe(board_key) + ".json";
}

namespace {

constexpr std::string_view KEY = "calibration";
constexpr std::string_view DATE_KEY = "calibration-date";

// The constants' keys and where each lives in a calibration.
struct ConstantKey {
    std::string_view key;
    // Returns a pointer that can be written through, so the one table serves both put_calibration,
    // which reads the constants, and calibration_in, which fills them in.
    measure::Estimate* (*of)(measure::Calibration&);
};
const ConstantKey CONSTANT_KEYS[] = {
    {"calibration-a0-offset", [](measure::Calibration& c) { return &c.adc[0].offset; }},
    {"calibration-a0-gain", [](measure::Calibration& c) { return &c.adc[0].gain; }},
    {"calibration-a1-offset", [](measure::Calibration& c) { return &c.adc[1].offset; }},
    {"calibration-a1-gain", [](measure::Calibration& c) { return &c.adc[1].gain; }},
};
constexpr std::string_view SENSE_KEY = "calibration-sense-ohms";
constexpr std::string_view UNCERTAINTY = "-uncertainty";

} // namespace

void put_calibration(Settings& settings, const AppliedCalibration& applied) {
    // The sense resistance is written only when there is one, so without this a value from an
    // earlier calibration would stay beside the new constants.
    drop_calibration(settings);
    settings[std::string(KEY)] = applied.path;
    settings[std::string(DATE_KEY)] = applied.date;
    // A copy, because the table's functions take a calibration that is not const.
    measure::Calibration c = applied.constants;
    for (const ConstantKey& k : CONSTANT_KEYS) {
        settings[std::string(k.key)] = k.of(c)->value;
        settings[std::string(k.key) + std::string(UNCERTAINTY)] = k.of(c)->uncertainty;
    }
    if (c.sense_ohms) {
        settings[std::string(SENSE_KEY)] = c.sense_ohms->value;
        settings[std::string(SENSE_KEY) + std::string(UNCERTAINTY)] = c.sense_ohms->uncertainty;
    }
}

void drop_calibration(Settings& settings) {
    for (auto it = settings.begin(); it != settings.end();) {
        // Matches by prefix, so a "calibration-" key that is not in the table goes too. KEY has no
        // hyphen and needs its own test. erase returns the next element, as the erased iterator
        // can no longer be advanced.
        it = it->first == KEY || it->first.starts_with("calibration-") ? settings.erase(it) : std::next(it);
    }
}

std::optional<AppliedCalibration> calibration_in(const Settings& settings) {
    const auto path = settings.find(KEY);
    if (path == settings.end() || !std::holds_alternative<std::string>(path->second)) {
        return std::nullopt;
    }
    AppliedCalibration applied;
    applied.path = std::get<std::string>(path->second);
    // The date may be missing or of another type; it is then left empty and the calibration still
    // counts.
    if (const auto date = settings.find(DATE_KEY);
        date != settings.end() && std::holds_alternative<std::string>(date->second)) {
        applied.date = std::get<std::string>(date->second);
    }
    // A value counts only together with its uncertainty: both must be there and finite, and the
    // uncertainty not negative.
    const auto estimate_of = [&settings](std::string_view key) -> std::optional<measure::Estimate> {
        const auto value = number_setting(settings, key);
        const auto u = number_setting(settings, std::string(key) + std::string(UNCERTAINTY));
        if (!value || !u || !std::isfinite(*value) || !std::isfinite(*u) || *u < 0) {
            return std::nullopt;
        }
        return measure::Estimate{*value, *u};
    };
    for (const ConstantKey& k : CONSTANT_KEYS) {
        const auto e = estimate_of(k.key);
        if (!e) {
            // One unusable constant drops the whole calibration, so the caller does not get a mix
            // of stored constants and defaults.
            return std::nullopt;
        }
        *k.of(applied.constants) = *e;
    }
    if (applied.constants.adc[0].gain.value == 0 || applied.constants.adc[1].gain.value == 0) {
        return std::nullopt;
    }
    // No sense resistance is fine, as the calibration may have had no resistor step; one that is
    // there but unusable drops the whole calibration.
    if (settings.count(SENSE_KEY) != 0) {
        const auto sense = estimate_of(SENSE_KEY);
        if (!sense || !(sense->value > 0)) {
            return std::nullopt;
        }
        applied.constants.sense_ohms = sense;
    }
    return applied;
}

std::optional<long> days_between(std::string_view date, std::string_view now) {
    const auto from = seconds_of(date);
    const auto to = seconds_of(now);
    if (!from || !to) {
        return std::nullopt;
    }
    // 86400 seconds make a day, and the division cuts towards zero: from 2026-12-18T09:30:00Z to
    // 2026-12-20T09:29:59Z is 172799 seconds, which gives 1. A `now` before `date` gives 0 within
    // the first day and a negative count beyond it.
    return static_cast<long>((*to - *from) / 86400);
}

} // namespace record
