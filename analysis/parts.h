#pragma once

// One extraction per kind of curve. Each takes the curve in the procedures' own units (mV, mA:
// the store's multipliers already undone) and the resolution of its points.

#include "analysis/analysis.h"
#include "analysis/fit.h"

#include <vector>

namespace analysis::detail {

// Two-terminal VA curve (mV, mA): a diode or a linear part, whichever the data show.
std::vector<Parameter> va_parameters(const measure::Curve& curve, const Resolution& resolution);
// NPN transfer (base mA, collector mA) and output (Vce mV, collector mA).
std::vector<Parameter> npn_transfer_parameters(const measure::Curve& curve, const Resolution& resolution);
std::vector<Parameter> npn_output_parameters(const measure::Curve& curve, const Resolution& resolution);
// N-MOS transfer (gate mV, drain mA) and output (drain mV, drain mA).
std::vector<Parameter> nmos_transfer_parameters(const measure::Curve& curve, const Resolution& resolution,
                                                double vth_cc_ma);
std::vector<Parameter> nmos_output_parameters(const measure::Curve& curve, const Resolution& resolution);

// The flat part of an output characteristic, where the current rises only slowly with the
// voltage: the line through it, and where it starts.
struct Plateau {
    bool found = false;
    std::string note;      // why there is none
    std::size_t first = 0; // first point of the flat part
    Fit line;              // current = coef[0] + coef[1] * voltage
    double x_mid = 0;      // middle of the fitted part, where `level` is stated
    double level = 0, level_u = 0;
};
Plateau find_plateau(const measure::Curve& curve, const Resolution& resolution);

// The x at which the curve first reaches `level`, interpolated between the two points around it,
// with the bound from the readings (dx/dy across that step turns the current's bound into mV).
struct Crossing {
    double x = 0, bound = 0;
    double dx_dy = 0; // turns a further uncertainty of the level into one of x
};
std::optional<Crossing> crossing(const measure::Curve& curve, const Resolution& resolution, double level,
                                 bool logarithmic = false);

} // namespace analysis::detail
