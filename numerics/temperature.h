#pragma once

// How a part's parameters move with its temperature, as a SPICE simulator moves a card's from its
// nominal temperature to the circuit's: the saturation currents with XTI and EG, the NPN's forward
// and reverse gains with XTB, and the N-MOSFET's threshold falling linearly. The simulated board
// heats its part with these; the parameters at `from` are the part's own.

#include "numerics/devices.h"

namespace numerics {

struct TemperatureLaws {
    double eg = 1.11;              // eV, the band gap in the saturation current's exponential (SPICE EG)
    double xti = 3.0;              // the saturation current's power of T (SPICE XTI)
    double xtb = 1.5;              // the gains' power of T (SPICE XTB; 1.5 is a silicon NPN's)
    double vto_per_kelvin = -3e-3; // V/K, the threshold's slope: a small MOSFET's -2 to -4 mV/K
};

// SPICE's IS(T) = IS (T/T0)^(XTI/N) exp(EG/(N Vt(T)) (T/T0 - 1)).
double saturation_current_at(double is, double n, double from_kelvin, double to_kelvin,
                             const TemperatureLaws& laws = {});

// The part at `to_kelvin`, its parameters given at `from_kelvin`.
Diode diode_at(const Diode& part, double from_kelvin, double to_kelvin, const TemperatureLaws& laws = {});
Npn npn_at(const Npn& part, double from_kelvin, double to_kelvin, const TemperatureLaws& laws = {});
Nmos nmos_at(const Nmos& part, double from_kelvin, double to_kelvin, const TemperatureLaws& laws = {});

} // namespace numerics
