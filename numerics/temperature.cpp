/*
 * Moves a part's parameters between two kelvin temperatures on a copy, so the part passed in keeps
 * its own; the diode and the NPN share one saturation current formula.
 */
#include "numerics/temperature.h"

#include <cmath>

namespace numerics {

double saturation_current_at(double is, double n, double from_kelvin, double to_kelvin,
                             const TemperatureLaws& laws) {
    const double ratio = to_kelvin / from_kelvin;
    // From 300 K to 330 K with n = 1 and the default laws, the ratio is 1.1: the power gives 1.1^3
    // = 1.33 and the exponential about exp(3.9) = 50, so the current grows some 66 times.
    return is * std::pow(ratio, laws.xti / n) *
           std::exp(laws.eg / (n * thermal_voltage(to_kelvin)) * (ratio - 1.0));
}

Diode diode_at(const Diode& part, double from_kelvin, double to_kelvin, const TemperatureLaws& laws) {
    Diode hot = part;
    hot.is = saturation_current_at(part.is, part.n, from_kelvin, to_kelvin, laws);
    return hot;
}

Npn npn_at(const Npn& part, double from_kelvin, double to_kelvin, const TemperatureLaws& laws) {
    Npn hot = part;
    const double gain_factor = std::pow(to_kelvin / from_kelvin, laws.xtb);
    // The Gummel-Poon card with NF = 1: IS moves as a diode's of N = 1, the gains with XTB.
    hot.is = saturation_current_at(part.is, 1.0, from_kelvin, to_kelvin, laws);
    hot.bf = part.bf * gain_factor;
    hot.br = part.br * gain_factor;
    return hot;
}

Nmos nmos_at(const Nmos& part, double from_kelvin, double to_kelvin, const TemperatureLaws& laws) {
    Nmos hot = part;
    // With the default slope, 50 K of heating lowers the threshold by 0.15 V.
    hot.vto = part.vto + laws.vto_per_kelvin * (to_kelvin - from_kelvin);
    return hot;
}

} // namespace numerics
