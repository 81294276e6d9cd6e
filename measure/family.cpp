/*
 * Produces the values a family steps through, from a first value, an increment and a count or from
 * typed text, and describes the three families that can be measured. Evenly spaced values come
 * from stepped_values on both routes, and the last-curve rule calls it too, so what is checked
 * equals what is run. Each FamilyInfo carries a lambda that reads the stepped value from the form
 * it is handed, so the caller sets that field before every call.
 */
#include "measure/family.h"

#include "communication/commands.h"
#include "communication/operations.h"
#include "measure/channels.h"
#include "measure/conversions.h"
#include "measure/fields.h"
#include "measure/rules.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace measure {
namespace {

using communication::read_voltage;
using communication::SerialLink;
using V = const FormValues&;

constexpr double MAX_MV = communication::FULL_SCALE_MV;

std::string to_text(double value, std::chars_format format, int precision = -1) {
    // The result's error code is not checked, so the buffer must fit the longest text: the largest
    // double has 309 digits before the point, and very small ones in fixed form need some 340
    // characters.
    char buf[400];
    const auto end = precision < 0 ? std::to_chars(buf, buf + sizeof buf, value, format).ptr
                                   : std::to_chars(buf, buf + sizeof buf, value, format, precision).ptr;
    return std::string(buf, end);
}

// The shortest text that reads back to `value`, with at least `decimals` after the point.
std::string with_decimals(double value, int decimals) {
    // 0.02 with 3 decimals becomes "0.020" and 2 becomes "2.000", while 0.0125 keeps its four:
    // digits are added, never cut.
    std::string text = to_text(value, std::chars_format::fixed);
    std::size_t point = text.find('.');
    if (point == std::string::npos) {
        point = text.size();
        text += '.';
    }
    const std::size_t have = text.size() - point - 1;
    if (have < static_cast<std::size_t>(decimals)) {
        text.append(static_cast<std::size_t>(decimals) - have, '0');
    }
    return text;
}

Rule count_rule() {
    return rules::within(fields::CURVES, 1, MAX_FAMILY_CURVES);
}

// The count as a number of curves; a rule keeps it within bounds, this keeps the conversion
// defined whatever was typed.
int curve_count(V v) {
    return static_cast<int>(std::clamp(v[CURVES_KEY], 0.0, static_cast<double>(MAX_FAMILY_CURVES)));
}

// The stepped value of the family's last curve, as family_values makes it.
double last_value(V v, Key stepped, Key increment) {
    // back() needs a non-empty list, so a count of 0 is taken as one curve, whose value is the
    // first.
    return stepped_values(v[stepped], v[increment], std::max(1, curve_count(v))).back();
}

// "base-current + (curves-1) * base-current-step": the last curve's value, as a rule states it.
std::string last_value_text(const FieldInfo& stepped, const FieldInfo& increment) {
    return std::string(stepped.option) + " + (" + std::string(fields::CURVES.option) + "-1) * " +
           std::string(increment.option);
}

// The last curve's value within lo to hi (no hi: at least lo), about the increment.
Rule last_curve_in_range(const FieldInfo& stepped, const FieldInfo& increment, double lo,
                         std::optional<double> hi) {
    const Key s = stepped.key, i = increment.key;
    const std::string value = last_value_text(stepped, increment);
    return {i,
            hi ? rules::bound_text(lo) + " <= " + value + " <= " + rules::bound_text(*hi)
               : value + " >= " + rules::bound_text(lo),
            [s, i, lo, hi](V v) {
                // Testing the last value is enough: the values run one way from the first, which
                // the measurement's own rules check. With first 1000, increment -300 and 5 curves
                // the last is -200, which breaks a lower bound of 0.
                const double last = last_value(v, s, i);
                return last >= lo && (!hi || last <= *hi);
            }};
}

// Keeps empty items, so "1,,2" gives three and an empty text gives one empty item; the result has
// at least one element.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + 1) {
        items.push_back(text.substr(at, end - at));
    }
    items.push_back(text.substr(at));
    return items;
}

std::string millivolt_label(std::string_view name, int mv) {
    return std::string(name) + " = " + std::to_string(mv) + " mV";
}

} // namespace

// Rounds by printing and reading back: 0.1 + 2 * 0.1 is 0.30000000000000004 in binary, prints as
// "0.3" and is read as the same double that a typed 0.3 gives. A count of 0 or less returns an
// empty list.
std::vector<double> stepped_values(double first, double increment, int count) {
    std::vector<double> values;
    for (int k = 0; k < count; ++k) {
        // Each value from the first, not by adding up steps, so rounding does not pile up.
        const std::string rounded = to_text(first + k * increment, std::chars_format::general, 12);
        double value = 0;
        std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
        values.push_back(value);
    }
    return values;
}

std::vector<double> family_values(const FamilyInfo& family, const FormValues& values) {
    return stepped_values(values[family.stepped], values[family.increment.key], curve_count(values));
}

// The number of colons decides the form: none means a comma list, with a single value as a list of
// one, and two mean a range. What parse_item throws passes through unchanged.
std::vector<double> parse_stepped(const std::string& text, const ParseItem& parse_item) {
    const std::vector<std::string> range = split(text, ':');
    const std::string too_many = "has more than " + std::to_string(MAX_FAMILY_CURVES) + " values";
    if (range.size() == 1) {
        // Counted before any is read: a list far too long is refused as such, not for one value.
        const std::vector<std::string> items = split(text, ',');
        if (items.size() > static_cast<std::size_t>(MAX_FAMILY_CURVES)) {
            throw SteppedTextError(too_many);
        }
        std::vector<double> values;
        values.reserve(items.size());
        for (const std::string& item : items) {
            values.push_back(parse_item(item));
        }
        return values;
    }
    if (range.size() != 3) {
        throw SteppedTextError("is not a range START:STOP:STEP");
    }
    const double start = parse_item(range[0]), stop = parse_item(range[1]), step = parse_item(range[2]);
    // Tested before the division below, which a zero step would turn into infinity or NaN.
    if (step == 0) {
        throw SteppedTextError("has a step of 0");
    }
    // A decimal step rarely divides the span exactly in binary; a stop within a millionth of a step
    // of the last one counts as reached.
    constexpr double tolerance = 1e-6;
    // Signed number of steps from start to stop: 500:100:-200 gives -400 / -200 = 2, hence 500,
    // 300 and 100. Equal start and stop give 0 steps and one value.
    const double steps = (stop - start) / step;
    if (steps < -tolerance) {
        throw SteppedTextError("steps away from its stop");
    }
    // Negated so that NaN is refused too. It has to precede the cast to int below, which is
    // undefined for a number too large. 0:99:1 makes 100 values and passes, 0:100:1 makes 101 and
    // does not.
    if (!(steps + 1 <= MAX_FAMILY_CURVES + tolerance)) {
        throw SteppedTextError(too_many);
    }
    // For 0:0.3:0.1 the quotient is 2.9999999999999996; without the tolerance floor would give 2
    // and drop 0.3. A stop between steps is left out: 0:1:0.3 ends at 0.9.
    return stepped_values(start, step, static_cast<int>(std::floor(steps + tolerance)) + 1);
}

// Both bounds are inclusive, and without a highest only the lower one is tested. For 0 to 3300,
// the values 3000, 3400 give index 1, value 3400, bound 3300 and above set.
std::optional<OutOfRange> first_out_of_range(const SteppedRange& range, std::span<const double> stepped) {
    for (std::size_t k = 0; k < stepped.size(); ++k) {
        if (stepped[k] < range.lowest) {
            return OutOfRange{k, stepped[k], range.lowest, false};
        }
        if (range.highest && stepped[k] > *range.highest) {
            return OutOfRange{k, stepped[k], *range.highest, true};
        }
    }
    return std::nullopt;
}

FamilyCurveFailed::FamilyCurveFailed(std::size_t failed, std::size_t curves, const std::string& why)
    : ValidationError("curve " + std::to_string(failed + 1) + " of " + std::to_string(curves) + ": " + why)
    , curve(failed) {}

LabelledCurve npn_output_family_curve(SerialLink& ser, double base_r, double base_i, int start, int stop,
                                      int step, double collector_r, const PointSink& on_point) {
    communication::set_voltage(ser, 0, DAC_CH1);
    // The sweep is va_char's, which measures from 1 mV when asked to start at 0.
    const int points = sweep_point_count(std::max(1, start), stop, step);
    int measured = 0;
    std::optional<ReadingPair> base;
    const auto read_base = [&ser] {
        const int upper = read_voltage(ser, ADC_CH2);
        return ReadingPair{upper, read_voltage(ser, ADC_CH3)};
    };
    Curve curve = npn_output(ser, base_r, base_i, start, stop, step, collector_r, [&](double x, double y) {
        // Counted whether or not on_point is given. At the last point the resistor is read before
        // npn_output returns, and before the point is passed on.
        if (++measured == points) {
            base = read_base();
        }
        if (on_point) {
            on_point(x, y);
        }
    });
    if (!base) { // a sweep without points: the base current as the search left it
        base = read_base();
    }
    curve.readings.held.insert(curve.readings.held.end(), {{ADC_CH2, base->upper}, {ADC_CH3, base->lower}});
    const double flowing = codes_to_ma(base->upper, base->lower, base_r);
    return {std::move(curve), base_current_label(flowing, base_i, base_r)};
}

std::string base_current_label(double measured_ma, double set_ma, double base_r) {
    // The decimals follow from the current one code stands for: 0.00004 mA gives -log10 = 4.4, so
    // 4 decimals; 0.5 mA gives 0, raised to 1.
    const double one_code_ma = codes_to_ma(1, 0, base_r);
    const int decimals = std::clamp(static_cast<int>(std::floor(-std::log10(one_code_ma))), 1, 9);
    return "I_b = " + to_text(measured_ma, std::chars_format::fixed, decimals) + " mA (set " +
           with_decimals(set_ma, 3) + ")";
}

// The last current has a lower bound only; one that is too high to reach is found while measuring.
FamilyInfo npn_output_family() {
    using namespace fields;
    return {Key::b_current,
            CURVES,
            BASE_CURRENT_STEP,
            "1",
            "0.01",
            {count_rule(), last_curve_in_range(BASE_CURRENT, BASE_CURRENT_STEP, 0, std::nullopt)},
            [](SerialLink& ser, V v, const PointSink& sink, const Pause&) {
                return npn_output_family_curve(ser, v[Key::b_resistor], v[Key::b_current],
                                               v.integer(Key::start), v.integer(Key::stop),
                                               v.integer(Key::step), v[Key::c_resistor], sink);
            },
            {0, std::nullopt, "mA"}};
}

FamilyInfo nmos_output_family() {
    using namespace fields;
    return {Key::g_voltage,
            CURVES,
            GATE_VOLTAGE_STEP,
            "1",
            "200",
            {count_rule(), last_curve_in_range(GATE_VOLTAGE, GATE_VOLTAGE_STEP, 0, MAX_MV)},
            [](SerialLink& ser, V v, const PointSink& sink, const Pause&) {
                const int gate = v.integer(Key::g_voltage);
                return LabelledCurve{nmos_output(ser, gate, v.integer(Key::start), v.integer(Key::stop),
                                                 v.integer(Key::step), v[Key::d_resistor], sink),
                                     millivolt_label("U_g", gate)};
            },
            {0, MAX_MV, "mV"}};
}

FamilyInfo custom_family() {
    using namespace fields;
    return {Key::dac2_voltage,
            CURVES,
            DAC2_VOLTAGE_STEP,
            "1",
            "500",
            {count_rule(), last_curve_in_range(DAC2_VOLTAGE, DAC2_VOLTAGE_STEP, 0, MAX_MV)},
            [](SerialLink& ser, V v, const PointSink& sink, const Pause& pause) {
                // Filled by position, so the order has to follow CustomSweep's members. X and Y
                // hold the index of a choice, as parse_field returns it.
                const CustomSweep sweep{
                    v.integer(Key::dac2_voltage), v.integer(Key::start), v.integer(Key::stop),
                    v.integer(Key::step),         v.integer(Key::X),     v.integer(Key::Y)};
                return LabelledCurve{custom_sweep(ser, sweep, sink, pause),
                                     millivolt_label("DAC2", sweep.dac2_voltage)};
            },
            {0, MAX_MV, "mV"}};
}

} // namespace measure
