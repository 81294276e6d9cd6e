#pragma once

// Physical constants, in one place for the analysis, the simulated board and the model cards.

namespace numerics {

// Boltzmann's constant over the elementary charge, V/K, with the constants of the reference
// simulator the cards are checked against (they differ from the newest values in the seventh
// digit, which would show as a few ppm in the exponentials).
inline constexpr double BOLTZMANN_OVER_CHARGE = 1.38064852e-23 / 1.6021766208e-19;

// Room temperature, 300 K, as its thermal voltage states it to five digits, 25.852 mV: the
// analysis reads an ideality factor off a curve against it, and the simulated parts are measured
// there.
inline constexpr double ROOM_THERMAL_VOLTAGE = 0.025852;
inline constexpr double ROOM_KELVIN = ROOM_THERMAL_VOLTAGE / BOLTZMANN_OVER_CHARGE;
// The nominal temperature of a SPICE card, 27 °C, at which it is used unless a netlist asks for
// another.
inline constexpr double NOMINAL_KELVIN = 300.15;

// kT/q, in volts.
constexpr double thermal_voltage(double kelvin) {
    return BOLTZMANN_OVER_CHARGE * kelvin;
}

} // namespace numerics
