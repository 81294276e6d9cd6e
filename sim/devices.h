#pragma once

// Large-signal models of the components the simulated board can have wired. Volts, amps, ohms.

namespace sim {

// kT/q at 300 K.
inline constexpr double THERMAL_VOLTAGE = 0.025852;

// exp() that grows linearly past a large argument, so a wild Newton guess cannot overflow.
double limited_exp(double x);

// A current and its derivative with respect to the controlling voltage.
struct CurrentSlope {
    double current;
    double slope;
};

// Shockley diode with a series resistance that the circuit lumps into its loop.
struct Diode {
    double saturation_current; // A
    double ideality;           // n
    double series_ohms;

    CurrentSlope junction(double volts) const;
};

// Ebers-Moll transport model with the Early effect on the forward current.
struct Npn {
    double saturation_current; // A
    double beta_forward;
    double beta_reverse;
    double early_volts;

    struct Currents {
        double base, collector;                                // into the terminals
        double dbase_dvbe, dbase_dvbc, dcoll_dvbe, dcoll_dvbc; // partial derivatives
    };
    Currents currents(double vbe, double vbc) const;

    // The current gain Ic/Ib of this part at base current `base_amps` and collector-emitter
    // voltage `vce`, for comparison with what the procedures measure.
    double gain_at(double base_amps, double vce) const;
};

// N-MOSFET: square law with a smooth (softplus) onset below threshold and channel-length
// modulation. Vds >= 0 only; the circuits never reverse it.
struct Nmos {
    double threshold_volts;
    double transconductance;   // K in Id = K/2 (Vgs - Vth)^2, A/V^2
    double subthreshold_slope; // n of the onset below threshold
    double lambda;             // 1/V

    // Drain current and its derivative with respect to Vds.
    CurrentSlope drain(double vgs, double vds) const;
};

// A 1N4148-class small-signal silicon diode.
inline constexpr Diode SMALL_SIGNAL_DIODE{2.52e-9, 1.752, 0.568};
// A red indicator LED: about 1.8 V at 10 mA.
inline constexpr Diode RED_LED{1e-17, 2.0, 2.0};
// A general-purpose small-signal NPN: beta about 300, Vbe about 0.7 V at a few mA.
inline constexpr Npn SMALL_SIGNAL_NPN{1e-14, 300.0, 4.0, 100.0};
// A small logic-level N-MOSFET: threshold about 1.5 V, tens of mA at 2 V of gate drive.
inline constexpr Nmos LOGIC_LEVEL_NMOS{1.5, 0.2, 1.5, 0.02};

} // namespace sim
