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
// N-MOS transfer (gate mV, drain mA; the drain resistor from the rail) and output (drain mV, drain mA).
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
    double x_mid = 0;      // a whole millivolt in the middle of the fitted part, where `level` is stated
    double level = 0, level_u = 0;
};
Plateau find_plateau(const measure::Curve& curve, const Resolution& resolution);

// How a curve is straightened before a local fit: a diode's current is straight in ln(I), a
// square law's in sqrt(I), and a current approaching a plateau C in -ln(C - I).
struct Straighten {
    enum Kind { None, Log, Sqrt, Approach } kind = None;
    double ceiling = 0; // C, for Approach
};

// The x at which the curve first reaches `level`, from a quadratic fitted (errors in both
// coordinates) to the points around the first one that reaches it: the curve's own scatter and
// the curvature between points are both in its uncertainty.
struct Crossing {
    double x = 0;
    double u = 0;      // standard uncertainty
    double dx_dy = 0;  // turns a further uncertainty of the level into one of x
    double misfit = 0; // rms of the narrow fit's residuals over their sigma
};
std::optional<Crossing> crossing(const measure::Curve& curve, const Resolution& resolution, double level,
                                 Straighten straighten = {});

// The points [first, last) of the curve with the resolution's standard deviations.
Points points(const measure::Curve& curve, const Resolution& resolution, std::size_t first, std::size_t last);

} // namespace analysis::detail
