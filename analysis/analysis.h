#pragma once

// Parameters read off measured curves, each with an honest uncertainty, and the comparison of a
// curve with a reference. Pure functions of the curves: no board, no toolkit.

#include "measure/curve.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// One extracted value. A value the curve cannot support is left empty, and `note` says why; it
// is never filled with a number the readings do not back.
struct Parameter {
    int curve = 0;               // index of the curve in the store or the family
    std::string name;            // "vf_1mA", "ideality", "vth", ...
    std::optional<double> value; // empty: not available
    double uncertainty = 0;      // in the value's unit
    std::string unit;            // "mV", "mA", "ohm", "V", "1/V", "mA/V", "mA/V^2", "A", "" (none)
    std::string model;           // how it was obtained: "diode", "linear", "square-law", ...
    std::string note;            // why a value is missing, or a caveat about it
};

// How a curve was measured, as far as the analysis needs to know.
struct CurveContext {
    std::string measurement; // measurement id: "va", "npn-output", "npn-transfer", "nmos-transfer", ...
    double x_multiplier = 1; // the store holds scaled curves; the analysis undoes the scaling
    double y_multiplier = 1;
    double sense_ohms = 0;  // resistor that turns one ADC code into a current step; 0 if unknown
    double vth_cc_ma = 1.0; // drain current of the constant-current threshold (N-MOS transfer)
};

// The parameters of one curve, in the order the reports list them. Empty for measurements that
// have none.
std::vector<Parameter> extract_parameters(const measure::Curve& curve, const CurveContext& context,
                                          int curve_index = 0);

// Deviation of `measured` from `reference` over the x range both cover.
struct Comparison {
    std::optional<double> max_deviation; // |y - y_ref|, in the curves' y unit; empty: no overlap
    std::optional<double> rms_deviation;
    std::optional<double> max_percent; // of the reference's full scale (max |y_ref|)
    std::optional<double> rms_percent;
    double overlap_from = 0, overlap_to = 0; // common x range
    std::string note;                        // why there is no comparison
};

Comparison compare_curves(const measure::Curve& measured, const measure::Curve& reference);

} // namespace analysis
