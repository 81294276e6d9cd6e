/*
 * Describes each measurement as one table entry: its fields, range rules, axis labels, formation,
 * planned point count and the function that runs it. Form values are checked against the rules,
 * then the same values feed the plan and the run lambda, which picks them out by key and calls the
 * sweep. Callers reach the entries through all_measurements or find_measurement, and the remaining
 * functions turn outcomes and results into text, units or scaled curves. The entries are constant
 * and shared, so nothing about a particular run is stored in them.
 */
#include "measure/measurements.h"

#include "measure/fields.h"
#include "measure/rules.h"
#include "measure/sweeps.h"

#include <algorithm>
#include <charconv>

namespace measure {
namespace {

using communication::SerialLink;
using V = const FormValues&;
using namespace fields;
using namespace rules;

constexpr double FULL_MV = communication::FULL_SCALE_MV;

// Rules that several screens share.
Rule start_in_range(const FieldInfo& start = START) {
    return within(start, 0, FULL_MV);
}
Rule stop_above_start() {
    return ordered_within(START, STOP, FULL_MV, true);
}
// Every measurement carries this rule, though none lists AVERAGE_FIELD among its own fields. The
// limits are widened by one on each side because the comparison is strict, so MIN_AVERAGE and
// MAX_AVERAGE themselves pass.
Rule average_rule() {
    // Stated as the board takes it: one byte above 0.
    return strictly_within(AVERAGE_FIELD, communication::MIN_AVERAGE - 1, communication::MAX_AVERAGE + 1);
}

// Needs start, stop and step to be set: reading a key the form does not hold throws
// std::logic_error.
int planned_sweep(V v) {
    return sweep_point_count(v.integer(Key::start), v.integer(Key::stop), v.integer(Key::step));
}

// va_char measures from 1 mV when asked to start at 0.
int planned_va_sweep(V v) {
    // Raising 0 to 1 keeps the plan in line with the points the sweep really takes, so starts of 0
    // and 1 give the same count.
    return sweep_point_count(std::max(1, v.integer(Key::start)), v.integer(Key::stop), v.integer(Key::step));
}

// Formats with a point as the decimal separator whatever the locale. The largest double has 309
// digits before the point, so 400 characters leave room for the sign, the point and the few
// decimals asked for here. to_chars writes no terminator, hence the string is built from the two
// pointers.
std::string fixed(double value, int decimals) {
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, result.ptr);
}

} // namespace

// The entry is a function-local static: it is built on the first call and then stays at one
// address, which is what lets all_measurements hand out pointers. Rules are tested in list order
// and the first broken one is reported, so their order decides which message the user gets. The
// step is bounded by full scale here, not by the span from start to stop as in the other sweeps.
const Measurement& va_char_measurement() {
    static const Measurement m{"va",
                               "VA characteristic",
                               ResultKind::Curve,
                               {SENSE_RESISTOR, START, STOP, STEP},
                               {start_in_range(), within(STOP, 0, FULL_MV), strictly_within(STEP, 0, FULL_MV),
                                ordered(START, STOP, false), above(SENSE_RESISTOR, 0), average_rule()},
                               "U [mV]",
                               "I [mA]",
                               {Key::resistor, {}},
                               [](V) { return va_formation(); },
                               BETA_FAILURE_MESSAGE,
                               planned_va_sweep,
                               [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
                                   // Voltages are whole millivolts and go through integer(); the
                                   // resistor keeps its fraction.
                                   return va_char(ser, v.integer(Key::start), v.integer(Key::stop),
                                                  v.integer(Key::step), v[Key::resistor], false, sink);
                               }};
    return m;
}

// Uses the formation with the sense resistor first, so the collector current is (A0 - A1) / Rc and
// U_c is A1 itself. Rc is the divisor, hence the rule against 0. The base current is read as a
// double, because integer() would cut 0.05 down to 0. The last member describes how the sweep is
// repeated as a family of curves.
const Measurement& npn_output_measurement() {
    static const Measurement m{"npn-output",
                               "NPN Output",
                               ResultKind::Curve,
                               {BASE_RESISTOR, BASE_CURRENT, COLLECTOR_RESISTOR, START, STOP, STEP},
                               {start_in_range(), stop_above_start(),
                                step_within_span(STEP, START, STOP, false), above(BASE_RESISTOR, 0),
                                at_least(BASE_CURRENT, 0), other_than(COLLECTOR_RESISTOR, 0), average_rule()},
                               "U_c [mV]",
                               "I_c [mA]",
                               {Key::c_resistor, {}},
                               [](V) { return va_resistor_first_formation(); },
                               BETA_FAILURE_MESSAGE,
                               // npn_output's sweep is va_char's.
                               planned_va_sweep,
                               [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
                                   return npn_output(ser, v[Key::b_resistor], v[Key::b_current],
                                                     v.integer(Key::start), v.integer(Key::stop),
                                                     v.integer(Key::step), v[Key::c_resistor], sink);
                               },
                               npn_output_family()};
    return m;
}

// Both axes are currents, so two resistors are named. The pair lists the y axis first: Rc for I_c,
// then Rb for I_b. AxisOhms holds x first, so anyone copying one into the other has to swap them.
const Measurement& npn_trans_measurement() {
    static const Measurement m{
        "npn-transfer",
        "NPN transfer",
        ResultKind::Curve,
        {BASE_RESISTOR, COLLECTOR_RESISTOR, START, STOP, STEP},
        {start_in_range(), stop_above_start(), step_within_span(STEP, START, STOP, false),
         above(BASE_RESISTOR, 0), above(COLLECTOR_RESISTOR, 0), average_rule()},
        "I_b [mA]",
        "I_c [mA]",
        {Key::c_resistor, Key::b_resistor},
        [](V) { return npn_transfer_formation(); },
        BETA_FAILURE_MESSAGE,
        planned_sweep,
        [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
            return npn_trans(ser, v[Key::b_resistor], v.integer(Key::start), v.integer(Key::stop),
                             v.integer(Key::step), v[Key::c_resistor], sink);
        }};
    return m;
}

// The form shows START_DRAIN while stop_above_start and the step rule refer to START. That works
// because values are found by key, so both fields have to stay under Key::start, which
// planned_sweep and the run read as well.
const Measurement& nmos_transf_measurement() {
    static const Measurement m{"nmos-transfer",
                               "N-MOS Transfer characteristic",
                               ResultKind::Curve,
                               {DRAIN_RESISTOR, START_DRAIN, STOP, STEP},
                               {above(DRAIN_RESISTOR, 0), start_in_range(START_DRAIN), stop_above_start(),
                                step_within_span(STEP, START, STOP, false), average_rule()},
                               "U_g [mV]",
                               "I_d [mA]",
                               {Key::d_resistor, {}},
                               [](V) { return nmos_transfer_formation(); },
                               BETA_FAILURE_MESSAGE,
                               planned_sweep,
                               [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
                                   return nmos_transf(ser, v.integer(Key::start), v.integer(Key::stop),
                                                      v.integer(Key::step), v[Key::d_resistor], sink);
                               }};
    return m;
}

// The gate voltage is one fixed value for the whole sweep and is passed ahead of the drain sweep's
// start, stop and step. As in the transfer entry, the start field shown is START_DRAIN, stored
// under the same key as START.
const Measurement& nmos_output_measurement() {
    static const Measurement m{
        "nmos-output",
        "N-MOS Output characteristic",
        ResultKind::Curve,
        {GATE_VOLTAGE, DRAIN_RESISTOR, START_DRAIN, STOP, STEP},
        {within(GATE_VOLTAGE, 0, FULL_MV), above(DRAIN_RESISTOR, 0), start_in_range(START_DRAIN),
         stop_above_start(), step_within_span(STEP, START, STOP, true), average_rule()},
        "U_d [mV]",
        "I_d [mA]",
        {Key::d_resistor, {}},
        [](V) { return nmos_output_formation(); },
        BETA_FAILURE_MESSAGE,
        planned_sweep,
        [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
            return nmos_output(ser, v.integer(Key::g_voltage), v.integer(Key::start), v.integer(Key::stop),
                               v.integer(Key::step), v[Key::d_resistor], sink);
        },
        nmos_output_family()};
    return m;
}

// Yields one value instead of a curve, so the axis labels, resistors and formation are empty, the
// planned count is 0 and the run ignores its point sink. An empty formation also makes x_unit and
// y_unit return empty text.
const Measurement& npn_beta_measurement() {
    static const Measurement m{"npn-beta",
                               "NPN transistor Beta",
                               ResultKind::Beta,
                               {BETA_BASE_RESISTOR, BETA_COLLECTOR_RESISTOR, BETA_BASE_CURRENT},
                               {at_least(BETA_BASE_CURRENT, 0), above(BETA_BASE_RESISTOR, 0),
                                above(BETA_COLLECTOR_RESISTOR, 0), average_rule()},
                               "",
                               "",
                               {},
                               {},
                               BETA_FAILURE_MESSAGE,
                               [](V) { return 0; },
                               [](SerialLink& ser, V v, const PointSink&, const Pause&) -> Result {
                                   // Key::start is the base current on this screen, not a voltage,
                                   // so it is read as a double and not through integer().
                                   return npn_beta(ser, v[Key::start], v[Key::base_resistor],
                                                   v[Key::collector_resistor]);
                               }};
    return m;
}

// Has the same shape as the Beta entry, without curve or formation, but takes two values, start
// and stop, and has a failure message of its own. Both are read as doubles, unlike the start and
// stop of the voltage sweeps.
const Measurement& npn_h11_measurement() {
    static const Measurement m{"npn-h11",
                               "NPN transistor h11",
                               ResultKind::H11,
                               {BETA_BASE_RESISTOR, BETA_COLLECTOR_RESISTOR, H11_START, H11_STOP},
                               {at_least(H11_START, 0), ordered(H11_START, H11_STOP, true),
                                above(BETA_BASE_RESISTOR, 0), above(BETA_COLLECTOR_RESISTOR, 0),
                                average_rule()},
                               "",
                               "",
                               {},
                               {},
                               H11_FAILURE_MESSAGE,
                               [](V) { return 0; },
                               [](SerialLink& ser, V v, const PointSink&, const Pause&) -> Result {
                                   return npn_h11(ser, v[Key::base_resistor], v[Key::start], v[Key::stop],
                                                  v[Key::collector_resistor]);
                               }};
    return m;
}

// The only entry whose formation depends on the form: X and Y are Choice indexes that
// custom_formation turns into channels. It is also the only one that hands the pause on to its
// sweep. Both axes are plain voltages whichever sources are chosen, so the labels and the empty
// resistor pair hold for all choices.
const Measurement& custom_measurement() {
    static const Measurement m{
        "custom",
        "Custom",
        ResultKind::Curve,
        {DAC2_VOLTAGE, CUSTOM_START, STOP, STEP, X_SOURCE, Y_SOURCE},
        {within(DAC2_VOLTAGE, 0, FULL_MV), start_in_range(CUSTOM_START),
         ordered_within(CUSTOM_START, STOP, FULL_MV, false), step_within_span(STEP, CUSTOM_START, STOP, true),
         average_rule()},
        "U_X [mV]",
        "U_Y [mV]",
        {},
        [](V v) { return custom_formation(v.integer(Key::X), v.integer(Key::Y)); },
        BETA_FAILURE_MESSAGE,
        planned_sweep,
        [](SerialLink& ser, V v, const PointSink& sink, const Pause& pause) -> Result {
            // The members are filled by position, so this order has to follow the declaration of
            // CustomSweep.
            const CustomSweep sweep{v.integer(Key::dac2_voltage), v.integer(Key::start), v.integer(Key::stop),
                                    v.integer(Key::step),         v.integer(Key::X),     v.integer(Key::Y)};
            return custom_sweep(ser, sweep, sink, pause);
        },
        custom_family()};
    return m;
}

// A new measurement has to be added here, or find_measurement will not see it. The first call
// builds all the entries; the pointers stay valid until the program ends and must not be deleted.
const std::vector<const Measurement*>& all_measurements() {
    static const std::vector<const Measurement*> all{&va_char_measurement(),     &npn_beta_measurement(),
                                                     &npn_h11_measurement(),     &npn_output_measurement(),
                                                     &npn_trans_measurement(),   &nmos_output_measurement(),
                                                     &nmos_transf_measurement(), &custom_measurement()};
    return all;
}

// The id must match exactly, including case. Callers have to handle nullptr, the result for an
// unknown id.
const Measurement* find_measurement(std::string_view id) {
    for (const Measurement* m : all_measurements()) {
        if (m->id == id) {
            return m;
        }
    }
    return nullptr;
}

// The views refer to string literals or to the measurement's own failure message, so nothing is
// allocated. Done gives an empty text, which a caller can take as nothing to show.
std::string_view outcome_message(RunOutcome outcome, const Measurement& measurement) {
    switch (outcome) {
    case RunOutcome::Done:
        return {};
    case RunOutcome::UnableToConnect:
        return "Unable to connect to the device!\n";
    case RunOutcome::Incompatible:
        return "Incompatible device!\n";
    case RunOutcome::Failed:
        return measurement.failure_message;
    case RunOutcome::Stopped:
        return "Measurement stopped.\n";
    case RunOutcome::ConnectionLost:
        return "Connection to the device lost!\n";
    case RunOutcome::Error:
        return "The measurement failed!\n";
    case RunOutcome::OutOfStep:
        // Beta and h11 produce a single value, so the text names what was really discarded.
        return measurement.kind == ResultKind::Curve
                   ? "The readings fell out of step with the board: the curve was discarded.\n"
                   : "The readings fell out of step with the board: the value was discarded.\n";
    }
    // The switch has no default, which lets a compiler warn when an outcome is added without a
    // case.
    return {};
}

std::string format_beta(const BetaResult& result) {
    return "I_b = " + fixed(result.base_current, 3) + " mA, I_c = " + fixed(result.collector_current, 3) +
           " mA\nBeta = " + std::to_string(result.beta);
}

std::string format_h11(const H11Result& result) {
    return "h11 = " + fixed(result.h11, 1) + " ohm at i_c = " + fixed(result.collector_current, 3) + " mA\n";
}

// Works on its own copy and multiplies only x and y. The raw codes in `readings` stay as measured,
// so a curve formed again from them is unscaled and needs the multipliers applied once more.
Curve scaled(Curve curve, double x_multiplier, double y_multiplier) {
    for (double& x : curve.x) {
        x *= x_multiplier;
    }
    for (double& y : curve.y) {
        y *= y_multiplier;
    }
    return curve;
}

namespace {

// The formation of a fresh form: what the units follow, which no choice changes.
std::optional<Formation> fresh_formation(const Measurement& measurement) {
    if (!measurement.formation) {
        return std::nullopt;
    }
    // Only Choice fields are filled, with their defaults, because the custom formation reads X and
    // Y. A formation that read any other key would throw std::logic_error here.
    FormValues values;
    for (const FieldInfo& field : measurement.fields) {
        if (field.kind == FieldKind::Choice) {
            values.set(field.key, field.default_choice);
        }
    }
    return measurement.formation(values);
}

} // namespace

// Returning a view is sound although the formation is local: unit() refers to the literals "mA"
// and "mV", not to the object.
std::string_view x_unit(const Measurement& measurement) {
    const auto formation = fresh_formation(measurement);
    return formation ? formation->x.unit() : std::string_view{};
}

std::string_view y_unit(const Measurement& measurement) {
    const auto formation = fresh_formation(measurement);
    return formation ? formation->y.unit() : std::string_view{};
}

} // namespace measure
