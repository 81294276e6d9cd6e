#pragma once

// The DC equations of the three kinds of part, as a SPICE simulator evaluates the diode, the
// Gummel-Poon NPN and the level-1 N-MOS cards with every parameter the card leaves out at its
// default. The model cards are fitted with them and the simulated board's parts are made of them.
// A part is plain data: its parameters under the card's names, which may be varied freely.
// Volts, amps, ohms.

#include "numerics/newton.h"
#include "numerics/physics.h"

namespace numerics {

// The small conductance every simulator puts across each junction so its matrix never becomes
// singular; at the board's currents it never shows, but it costs nothing to carry.
inline constexpr double GMIN = 1e-12;

// Where the equations are evaluated: the temperature (the parameters are the part's own there)
// and the simulator's GMIN.
struct Conditions {
    double kelvin = NOMINAL_KELVIN;
    double gmin = GMIN;
};

// The current of a junction with saturation current `is` and emission coefficient `n`, GMIN
// across it. Reverse-biased beyond three n·Vt it follows the cubic approach to -is of the
// simulators, which keeps the slope continuous.
ValueSlope junction(double volts, double is, double n, const Conditions& conditions);

// D(IS N RS): the junction behind its series resistance.
struct Diode {
    double is = 1e-14; // A
    double n = 1.0;
    double rs = 0.0; // ohm

    // The current through the whole diode at `volts` across it (series resistance included).
    // `junction_guess` is a junction voltage to start from; it is updated to the solution.
    double current(double volts, double& junction_guess, const Conditions& conditions) const;
};

// NPN(IS BF VAF BR IKF): the Gummel-Poon equations with NF = NR = 1, no recombination currents
// and no terminal resistances. inv_vaf = 1/VAF and inv_ikf = 1/IKF; 0 is each one's default, an
// infinite Early voltage and no high-injection knee.
struct Npn {
    double is = 1e-16; // A
    double bf = 100.0;
    double inv_vaf = 0.0; // 1/V
    double br = 1.0;
    double inv_ikf = 0.0; // 1/A

    struct Currents {
        double base, collector;                                // into the terminals
        double dbase_dvbe, dbase_dvbc, dcoll_dvbe, dcoll_dvbc; // partial derivatives
    };
    Currents at(double vbe, double vbc, const Conditions& conditions) const;

    // The current gain Ic/Ib at base current `base_amps` and collector-emitter voltage `vce`.
    double gain_at(double base_amps, double vce, const Conditions& conditions) const;
};

// NMOS(LEVEL=1 VTO KP LAMBDA) for an instance without W and L: the simulators' default
// W = L = 100 µm, so W/L = 1 and KP is the device's own transconductance factor. Body on the
// source; the drain-body junction (IS 1e-14 A) with GMIN is part of the drain current.
//
// subthreshold_n is not a level-1 parameter: above 0 the overdrive eases from 0 into Vgs - VTO
// over a few n·Vt (a softplus of width 2 n·Vt) instead of starting sharply at VTO, which gives a
// part an exponential tail below threshold. A card has none (0).
struct Nmos {
    double vto = 0.0;  // V
    double kp = 2e-5;  // A/V^2
    double lambda = 0; // 1/V
    double subthreshold_n = 0;

    // Current into the drain and its derivative with respect to Vds.
    ValueSlope drain(double vgs, double vds, const Conditions& conditions) const;
};

} // namespace numerics
