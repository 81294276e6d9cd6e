#pragma once

// The DC equations of the three model cards, as a SPICE simulator evaluates them with every
// parameter the card leaves out at its default, at the nominal temperature (TEMP = TNOM = 27 °C).
// Volts, amps, ohms.

namespace spice {

// Boltzmann's constant over the elementary charge, with the constants of the reference
// simulator the cards are checked against (they differ from the newest values in the seventh
// digit, which would show as a few ppm in the exponentials).
inline constexpr double BOLTZMANN_OVER_CHARGE = 1.38064852e-23 / 1.6021766208e-19;
// The nominal temperature, 27 °C, at which a card is used unless the netlist asks for another.
inline constexpr double NOMINAL_KELVIN = 300.15;
inline constexpr double THERMAL_VOLTAGE = BOLTZMANN_OVER_CHARGE * NOMINAL_KELVIN;
// The small conductance every simulator puts across each junction so its matrix never becomes
// singular; at the board's currents it never shows, but it costs nothing to carry.
inline constexpr double GMIN = 1e-12;

// A current and its derivative with respect to the controlling voltage.
struct CurrentSlope {
    double current;
    double slope;
};

// The current of a junction with saturation current `is` and emission coefficient `n`, GMIN
// across it. Reverse-biased beyond three n·Vt it follows the cubic approach to -is of the
// simulators, which keeps the slope continuous.
CurrentSlope junction(double volts, double is, double n);

// D(IS N RS): the junction behind its series resistance.
struct DiodeCard {
    double is = 1e-14; // A
    double n = 1.0;
    double rs = 0.0; // ohm

    // The current through the whole diode at `volts` across it (series resistance included).
    // `guess` is a junction voltage to start from; it is updated to the solution.
    double current(double volts, double& junction_guess) const;
};

// NPN(IS BF VAF): the Gummel-Poon equations with NF = NR = 1, BR = 1, no high-injection knee, no
// recombination currents and no terminal resistances. inv_vaf = 1/VAF; 0 is the default,
// an infinite Early voltage.
struct NpnCard {
    double is = 1e-16; // A
    double bf = 100.0;
    double inv_vaf = 0.0; // 1/V

    struct Currents {
        double base, collector;                                // into the terminals
        double dbase_dvbe, dbase_dvbc, dcoll_dvbe, dcoll_dvbc; // partial derivatives
    };
    Currents at(double vbe, double vbc) const;
};

// NMOS(LEVEL=1 VTO KP LAMBDA) for an instance without W and L: the simulators' default
// W = L = 100 µm, so W/L = 1 and KP is the device's own transconductance factor. Body on the
// source; the drain-body junction (IS 1e-14 A) with GMIN is part of the drain current.
struct NmosCard {
    double vto = 0.0;  // V
    double kp = 2e-5;  // A/V^2
    double lambda = 0; // 1/V

    // Current into the drain and its derivative with respect to Vds.
    CurrentSlope drain(double vgs, double vds) const;
};

} // namespace spice
