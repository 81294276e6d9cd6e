#pragma once

// The fields of the measurements' forms, each once: its key (the window's stem), the text beside
// its entry, its kind and its public name (the command-line option and the record's setting).
// The measurement table is made of these; other layers name a field through them, never by
// typing its option again.

#include "measure/custom.h"
#include "measure/form.h"

namespace measure::fields {

constexpr FieldInfo integer(Key key, std::string_view label, std::string_view option) {
    return {key, label, FieldKind::Integer, option};
}
constexpr FieldInfo decimal(Key key, std::string_view label, std::string_view option) {
    return {key, label, FieldKind::Decimal, option};
}

// The swept range, in whole mV.
inline constexpr FieldInfo START = integer(Key::start, "Start voltage [mV]", "start");
inline constexpr FieldInfo START_DRAIN = integer(Key::start, "Start drain voltage [mV]", "start");
inline constexpr FieldInfo STOP = integer(Key::stop, "Stop voltage [mV]", "stop");
inline constexpr FieldInfo STEP = integer(Key::step, "Voltage step [mV]", "step");

// Resistors, in ohms.
inline constexpr FieldInfo SENSE_RESISTOR =
    decimal(Key::resistor, "Current sense resistor [ohm]", "resistor");
inline constexpr FieldInfo BASE_RESISTOR = decimal(Key::b_resistor, "Base resistor [ohm]", "base-resistor");
inline constexpr FieldInfo COLLECTOR_RESISTOR =
    decimal(Key::c_resistor, "Collector resistor [ohm]", "collector-resistor");
inline constexpr FieldInfo DRAIN_RESISTOR =
    decimal(Key::d_resistor, "Drain resistor [ohm]", "drain-resistor");

// The transistors' controls.
inline constexpr FieldInfo BASE_CURRENT = decimal(Key::b_current, "Base current [mA]", "base-current");
inline constexpr FieldInfo GATE_VOLTAGE = integer(Key::g_voltage, "Gate voltage [mV]", "gate-voltage");

// The single-point screens: their own stems for the resistors, and base currents in mA.
inline constexpr FieldInfo BETA_BASE_RESISTOR =
    decimal(Key::base_resistor, "Base resistor [ohm]", "base-resistor");
inline constexpr FieldInfo BETA_COLLECTOR_RESISTOR =
    decimal(Key::collector_resistor, "Collector resistor [ohm]", "collector-resistor");
inline constexpr FieldInfo BETA_BASE_CURRENT = decimal(Key::start, "Base current [mA]", "base-current");
inline constexpr FieldInfo H11_START = decimal(Key::start, "Base current start[mA]", "start");
inline constexpr FieldInfo H11_STOP = decimal(Key::stop, "Base current stop[mA]", "stop");

// The custom sweep.
inline constexpr FieldInfo DAC2_VOLTAGE = integer(Key::dac2_voltage, "DAC2 voltage [mV]", "dac2-voltage");
inline constexpr FieldInfo CUSTOM_START = integer(Key::start, "DAC1 start voltage [mV]", "start");
inline constexpr FieldInfo X_SOURCE{Key::X, "X axis", FieldKind::Choice, "x", CUSTOM_SOURCES, 0};
inline constexpr FieldInfo Y_SOURCE{Key::Y, "Y axis", FieldKind::Choice, "y", CUSTOM_SOURCES, 1};

// What a family adds: how many curves, and the step of the stepped field between them.
inline constexpr FieldInfo CURVES = integer(Key::curves, "Curves", "curves");
inline constexpr FieldInfo BASE_CURRENT_STEP =
    decimal(Key::b_current_step, "Base current step [mA]", "base-current-step");
inline constexpr FieldInfo GATE_VOLTAGE_STEP =
    integer(Key::g_voltage_step, "Gate voltage step [mV]", "gate-voltage-step");
inline constexpr FieldInfo DAC2_VOLTAGE_STEP =
    integer(Key::dac2_voltage_step, "DAC2 step [mV]", "dac2-voltage-step");

} // namespace measure::fields
