#pragma once

// Parameters read off measured curves, each with an honest uncertainty, and the comparison of a
// curve with a reference. Pure functions of the curves: no board, no toolkit.

#include "measure/curve.h"
#include "measure/transistor.h"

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
    // A value left out because its uncertainty reaches it ("within the noise"): what the fit gave,
    // for a model card, which has to hold some value and says how poorly it is determined.
    struct Withheld {
        double value = 0, uncertainty = 0;
    };
    std::optional<Withheld> within_noise;
};

// How a curve was measured, as far as the analysis needs to know.
struct CurveContext {
    std::string measurement; // measurement id: "va", "npn-output", "npn-transfer", "nmos-transfer", ...
    // How the curve is shown: a comparison made as curves are shown states its deviations to the
    // converter steps in those units. The parameters are read off the curve as measured.
    double x_multiplier = 1;
    double y_multiplier = 1;
    double sense_ohms = 0;  // resistor that turns one ADC code into a current step; 0 if unknown
    double vth_cc_ma = 1.0; // drain current of the constant-current threshold (N-MOS transfer)
    // The resistor behind x when x is a current too (NPN transfer: the base resistor); 0 if unknown.
    // The y current's resistor is sense_ohms (collector or drain resistor, or the VA sense resistor).
    double x_sense_ohms = 0;
};

// The parameters of one curve, in the order the reports list them. Empty for measurements that
// have none. The curve is in the procedures' units (mV, mA), as measured, and so are the values.
// Points that are not finite are passed over. A resistor
// the measurement needs but the context lacks (0) leaves every value not available: without it
// the currents' resolution, and so every uncertainty, is unknown.
//
// Uncertainty: about 95 %, from the readings. Each point scatters by the larger of 1 code on each
// reading and the scatter the curve shows; fits take errors in both coordinates; a value read at
// one place comes from a local fit around it (its scatter and the curvature between steps
// included); a quarter code on every reading against ground (the converter may truncate or
// round) is added to each value it moves. Where a value is stated at a place of the curve, its
// note says where ("at Ib = 0.0512 mA", "at Vce = 1645 mV").
std::vector<Parameter> extract_parameters(const measure::Curve& curve, const CurveContext& context,
                                          int curve_index = 0);

// "302 ± 4", "1800 ± 220": the value rounded where its uncertainty's second significant digit
// stands, the uncertainty rounded up there.
std::string value_with_uncertainty(double value, double uncertainty);
// The same, rounded no finer than 10^finest_place (0: whole numbers, as beta is).
std::string value_with_uncertainty(double value, double uncertainty, int finest_place);

// The line shown after the unchanged beta or h11 result text: the value's uncertainty from the
// 12-bit readings, or, flagged as a warning, that the value cannot be stated because its
// uncertainty reaches it. No line break at either end.
struct ResultLine {
    std::string text;
    bool warning = false;
    double uncertainty = 0; // the bound itself, in the value's unit; 0 where the readings were not kept
};
ResultLine beta_uncertainty(const measure::BetaResult& result);
ResultLine h11_uncertainty(const measure::H11Result& result);

// One converter code on each axis of a measurement's curves, in the curves' own units (the
// store's multipliers applied): 3300/4096 mV for a voltage, that over the resistor for a current.
// 0 where it is not known (no resistor, a measurement without curves).
struct ConverterSteps {
    double x = 0, y = 0;
};
ConverterSteps converter_steps(const CurveContext& context);

// Deviation of `measured` from `reference` over the x range both cover.
struct Comparison {
    // |y - y_ref|, in the curves' y unit; empty: no overlap, or a deviation that is no finite number
    std::optional<double> max_deviation;
    std::optional<double> rms_deviation;
    std::optional<double> max_percent; // of the reference's full scale (max |y_ref|); always finite
    std::optional<double> rms_percent;
    double overlap_from = 0, overlap_to = 0; // common x range
    double full_scale = 0;                   // max |y_ref|, which the percentages are of
    std::string note;                        // why there is no comparison
    ConverterSteps steps;                    // the readings' resolution, as given to compare_curves
};

Comparison compare_curves(const measure::Curve& measured, const measure::Curve& reference,
                          ConverterSteps steps = {});

// The comparison as both front ends state it, in one line without a line break:
//   "Against reference good.json: max 0.12 mA (1.3 %), RMS 0.04 mA (0.4 %) over 1 to 3291 mV"
// every number to the place of one converter step (in its unit, or as a share of the reference's
// full scale), or three significant digits where the step is not known; or
//   "No comparison with reference good.json: no common x range".
// With a tolerance (in % of the reference's full scale) a verdict follows: "; within 2 %",
// "; OUT OF TOLERANCE (2 %)", or, where the whole deviation is within one converter step so that
// the readings cannot tell it from none, that it is within the readings' resolution, which passes.
// Where there is no deviation to judge (no common x range, a deviation that is no finite number)
// or no share of the reference's full scale to give it as (a reference zero throughout), it says
// "; cannot be judged against the tolerance (2 %)": not a pass, and not out of tolerance either. Numbers of a
// billion or more are written with an exponent ("1.1e+62 mA").
// Without a tolerance, a deviation within one step is said to be so.
struct ComparisonText {
    std::string text;
    std::optional<bool> pass; // with a tolerance: the verdict (false also when it cannot be judged)
    bool warning = false;     // no comparison, out of tolerance, or not to be judged
};
ComparisonText comparison_text(const Comparison& comparison, std::string_view reference,
                               std::string_view y_unit, std::string_view x_unit,
                               std::optional<double> tolerance_percent = std::nullopt);

} // namespace analysis
