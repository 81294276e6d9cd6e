#include "measure/measurements.h"

#include "measure/sweeps.h"

#include <algorithm>
#include <charconv>

namespace measure {
namespace {

using communication::SerialLink;
using V = const FormValues&;

constexpr double MAX_MV = 3300;

constexpr FieldInfo integer(std::string_view key, std::string_view label, std::string_view option) {
    return {key, label, FieldKind::Integer, option};
}
constexpr FieldInfo decimal(std::string_view key, std::string_view label, std::string_view option) {
    return {key, label, FieldKind::Decimal, option};
}

// Field sets and rules that several screens share.
constexpr FieldInfo START = integer("start", "Start voltage [mV]", "start");
constexpr FieldInfo START_DRAIN = integer("start", "Start drain voltage [mV]", "start");
constexpr FieldInfo STOP = integer("stop", "Stop voltage [mV]", "stop");
constexpr FieldInfo STEP = integer("step", "Voltage step [mV]", "step");
constexpr FieldInfo BASE_RESISTOR = decimal("b_resistor", "Base resistor [ohm]", "base-resistor");
constexpr FieldInfo COLLECTOR_RESISTOR =
    decimal("c_resistor", "Collector resistor [ohm]", "collector-resistor");
constexpr FieldInfo DRAIN_RESISTOR = decimal("d_resistor", "Drain resistor [ohm]", "drain-resistor");

Rule positive(std::string_view key, std::string_view text) {
    return {key, text, [key](V v) { return v[key] > 0; }};
}
Rule start_in_range() {
    return {"start", "0 <= start <= 3300", [](V v) { return v["start"] >= 0 && v["start"] <= MAX_MV; }};
}
Rule stop_above_start() {
    return {"stop", "start < stop <= 3300",
            [](V v) { return v["start"] < v["stop"] && v["stop"] <= MAX_MV; }};
}
Rule step_at_most_span() {
    return {"step", "0 < step <= stop - start",
            [](V v) { return v["step"] > 0 && v["step"] <= v["stop"] - v["start"]; }};
}
Rule step_below_span() {
    return {"step", "0 < step < stop - start",
            [](V v) { return v["step"] > 0 && v["step"] < v["stop"] - v["start"]; }};
}
Rule average_rule() {
    return {AVERAGE_KEY, "0 < average < 256", [](V v) { return v[AVERAGE_KEY] > 0 && v[AVERAGE_KEY] < 256; }};
}

int planned_sweep(V v) {
    return sweep_point_count(v.integer("start"), v.integer("stop"), v.integer("step"));
}

std::string fixed(double value, int decimals) {
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, result.ptr);
}

} // namespace

const Measurement& va_char_measurement() {
    static const Measurement m{
        "va",
        "VA characteristic",
        ResultKind::Curve,
        {decimal("resistor", "Current sense resistor [ohm]", "resistor"), START, STOP, STEP},
        {start_in_range(),
         {"stop", "0 <= stop <= 3300", [](V v) { return v["stop"] >= 0 && v["stop"] <= MAX_MV; }},
         {"step", "0 < step < 3300", [](V v) { return v["step"] > 0 && v["step"] < MAX_MV; }},
         {"stop", "start <= stop", [](V v) { return v["start"] <= v["stop"]; }},
         positive("resistor", "resistor > 0"),
         average_rule()},
        "U [mV]",
        "I [mA]",
        {"resistor", {}},
        [](V) { return va_formation(); },
        BETA_FAILURE_MESSAGE,
        // va_char measures from 1 mV when asked to start at 0.
        [](V v) {
            return sweep_point_count(std::max(1, v.integer("start")), v.integer("stop"), v.integer("step"));
        },
        [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
            return va_char(ser, v.integer("start"), v.integer("stop"), v.integer("step"), v["resistor"],
                           false, sink);
        }};
    return m;
}

const Measurement& npn_output_measurement() {
    static const Measurement m{
        "npn-output",
        "NPN Output",
        ResultKind::Curve,
        {BASE_RESISTOR, decimal("b_current", "Base current [mA]", "base-current"), COLLECTOR_RESISTOR, START,
         STOP, STEP},
        {start_in_range(),
         stop_above_start(),
         step_at_most_span(),
         positive("b_resistor", "base-resistor > 0"),
         {"b_current", "base-current >= 0", [](V v) { return v["b_current"] >= 0; }},
         {"c_resistor", "collector-resistor != 0", [](V v) { return v["c_resistor"] != 0; }},
         average_rule()},
        "U_c [mV]",
        "I_c [mA]",
        {"c_resistor", {}},
        [](V) { return va_resistor_first_formation(); },
        BETA_FAILURE_MESSAGE,
        // npn_output's sweep is va_char's, which measures from 1 mV when asked to start at 0.
        [](V v) {
            return sweep_point_count(std::max(1, v.integer("start")), v.integer("stop"), v.integer("step"));
        },
        [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
            return npn_output(ser, v["b_resistor"], v["b_current"], v.integer("start"), v.integer("stop"),
                              v.integer("step"), v["c_resistor"], sink);
        },
        npn_output_family()};
    return m;
}

const Measurement& npn_trans_measurement() {
    static const Measurement m{"npn-transfer",
                               "NPN transfer",
                               ResultKind::Curve,
                               {BASE_RESISTOR, COLLECTOR_RESISTOR, START, STOP, STEP},
                               {start_in_range(), stop_above_start(), step_at_most_span(),
                                positive("b_resistor", "base-resistor > 0"),
                                positive("c_resistor", "collector-resistor > 0"), average_rule()},
                               "I_b [mA]",
                               "I_c [mA]",
                               {"c_resistor", "b_resistor"},
                               [](V) { return npn_transfer_formation(); },
                               BETA_FAILURE_MESSAGE,
                               planned_sweep,
                               [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
                                   return npn_trans(ser, v["b_resistor"], v.integer("start"),
                                                    v.integer("stop"), v.integer("step"), v["c_resistor"],
                                                    sink);
                               }};
    return m;
}

const Measurement& nmos_transf_measurement() {
    static const Measurement m{"nmos-transfer",
                               "N-MOS Transfer characteristic",
                               ResultKind::Curve,
                               {DRAIN_RESISTOR, START_DRAIN, STOP, STEP},
                               {positive("d_resistor", "drain-resistor > 0"), start_in_range(),
                                stop_above_start(), step_at_most_span(), average_rule()},
                               "U_g [mV]",
                               "I_d [mA]",
                               {"d_resistor", {}},
                               [](V) { return nmos_transfer_formation(); },
                               BETA_FAILURE_MESSAGE,
                               planned_sweep,
                               [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
                                   return nmos_transf(ser, v.integer("start"), v.integer("stop"),
                                                      v.integer("step"), v["d_resistor"], sink);
                               }};
    return m;
}

const Measurement& nmos_output_measurement() {
    static const Measurement m{
        "nmos-output",
        "N-MOS Output characteristic",
        ResultKind::Curve,
        {integer("g_voltage", "Gate voltage [mV]", "gate-voltage"), DRAIN_RESISTOR, START_DRAIN, STOP, STEP},
        {{"g_voltage", "0 <= gate-voltage <= 3300",
          [](V v) { return v["g_voltage"] >= 0 && v["g_voltage"] <= MAX_MV; }},
         positive("d_resistor", "drain-resistor > 0"),
         start_in_range(),
         stop_above_start(),
         step_below_span(),
         average_rule()},
        "U_d [mV]",
        "I_d [mA]",
        {"d_resistor", {}},
        [](V) { return nmos_output_formation(); },
        BETA_FAILURE_MESSAGE,
        planned_sweep,
        [](SerialLink& ser, V v, const PointSink& sink, const Pause&) -> Result {
            return nmos_output(ser, v.integer("g_voltage"), v.integer("start"), v.integer("stop"),
                               v.integer("step"), v["d_resistor"], sink);
        },
        nmos_output_family()};
    return m;
}

const Measurement& npn_beta_measurement() {
    static const Measurement m{
        "npn-beta",
        "NPN transistor Beta",
        ResultKind::Beta,
        {decimal("base_resistor", "Base resistor [ohm]", "base-resistor"),
         decimal("collector_resistor", "Collector resistor [ohm]", "collector-resistor"),
         decimal("start", "Base current [mA]", "base-current")},
        {{"start", "base-current >= 0", [](V v) { return v["start"] >= 0; }},
         positive("base_resistor", "base-resistor > 0"),
         positive("collector_resistor", "collector-resistor > 0"),
         average_rule()},
        "",
        "",
        {},
        {},
        BETA_FAILURE_MESSAGE,
        [](V) { return 0; },
        [](SerialLink& ser, V v, const PointSink&, const Pause&) -> Result {
            return npn_beta(ser, v["start"], v["base_resistor"], v["collector_resistor"]);
        }};
    return m;
}

const Measurement& npn_h11_measurement() {
    static const Measurement m{
        "npn-h11",
        "NPN transistor h11",
        ResultKind::H11,
        {decimal("base_resistor", "Base resistor [ohm]", "base-resistor"),
         decimal("collector_resistor", "Collector resistor [ohm]", "collector-resistor"),
         decimal("start", "Base current start[mA]", "start"),
         decimal("stop", "Base current stop[mA]", "stop")},
        {{"start", "start >= 0", [](V v) { return v["start"] >= 0; }},
         {"stop", "start < stop", [](V v) { return v["start"] < v["stop"]; }},
         positive("base_resistor", "base-resistor > 0"),
         positive("collector_resistor", "collector-resistor > 0"),
         average_rule()},
        "",
        "",
        {},
        {},
        H11_FAILURE_MESSAGE,
        [](V) { return 0; },
        [](SerialLink& ser, V v, const PointSink&, const Pause&) -> Result {
            return npn_h11(ser, v["base_resistor"], v["start"], v["stop"], v["collector_resistor"]);
        }};
    return m;
}

const Measurement& custom_measurement() {
    static const Measurement m{"custom",
                               "Custom",
                               ResultKind::Curve,
                               {integer("dac2_voltage", "DAC2 voltage [mV]", "dac2-voltage"),
                                integer("start", "DAC1 start voltage [mV]", "start"), STOP, STEP,
                                FieldInfo{"X", "X axis", FieldKind::Choice, "x", CUSTOM_SOURCES, 0},
                                FieldInfo{"Y", "Y axis", FieldKind::Choice, "y", CUSTOM_SOURCES, 1}},
                               {{"dac2_voltage", "0 <= dac2-voltage <= 3300",
                                 [](V v) { return v["dac2_voltage"] >= 0 && v["dac2_voltage"] <= MAX_MV; }},
                                start_in_range(),
                                {"stop", "start <= stop <= 3300",
                                 [](V v) { return v["start"] <= v["stop"] && v["stop"] <= MAX_MV; }},
                                step_below_span(),
                                average_rule()},
                               "U_X [mV]",
                               "U_Y [mV]",
                               {},
                               [](V v) { return custom_formation(v.integer("X"), v.integer("Y")); },
                               BETA_FAILURE_MESSAGE,
                               planned_sweep,
                               [](SerialLink& ser, V v, const PointSink& sink, const Pause& pause) -> Result {
                                   const CustomSweep sweep{
                                       v.integer("dac2_voltage"), v.integer("start"), v.integer("stop"),
                                       v.integer("step"),         v.integer("X"),     v.integer("Y")};
                                   return custom_sweep(ser, sweep, sink, pause);
                               },
                               custom_family()};
    return m;
}

const std::vector<const Measurement*>& all_measurements() {
    static const std::vector<const Measurement*> all{&va_char_measurement(),     &npn_beta_measurement(),
                                                     &npn_h11_measurement(),     &npn_output_measurement(),
                                                     &npn_trans_measurement(),   &nmos_output_measurement(),
                                                     &nmos_transf_measurement(), &custom_measurement()};
    return all;
}

const Measurement* find_measurement(std::string_view id) {
    for (const Measurement* m : all_measurements()) {
        if (m->id == id) {
            return m;
        }
    }
    return nullptr;
}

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
        return measurement.kind == ResultKind::Curve
                   ? "The readings fell out of step with the board: the curve was discarded.\n"
                   : "The readings fell out of step with the board: the value was discarded.\n";
    }
    return {};
}

std::string format_beta(const BetaResult& result) {
    return "I_b = " + fixed(result.base_current, 3) + " mA, I_c = " + fixed(result.collector_current, 3) +
           " mA\nBeta = " + std::to_string(result.beta);
}

std::string format_h11(const H11Result& result) {
    return "h11 = " + fixed(result.h11, 1) + " ohm at i_c = " + fixed(result.collector_current, 3) + " mA\n";
}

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
    FormValues values;
    for (const FieldInfo& field : measurement.fields) {
        if (field.kind == FieldKind::Choice) {
            values.set(field.key, field.default_choice);
        }
    }
    return measurement.formation(values);
}

} // namespace

std::string_view x_unit(const Measurement& measurement) {
    const auto formation = fresh_formation(measurement);
    return formation ? formation->x.unit() : std::string_view{};
}

std::string_view y_unit(const Measurement& measurement) {
    const auto formation = fresh_formation(measurement);
    return formation ? formation->y.unit() : std::string_view{};
}

} // namespace measure
