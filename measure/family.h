#pragma once

// Families of curves: one output characteristic measured at several values of the stepped
// control (NPN base current, N-MOS gate voltage, the custom sweep's DAC2 level) in one run, each
// curve labelled with the value it was measured at.
//
// How a measurement runs its family (run_family) is in measurements.h, beside the measurement.
//
// Both front ends hand the family a list of stepped values: the window makes it from its
// "Curves" count and step fields (family_values), and both read a list or a range typed for the
// stepped field itself (parse_stepped). With
// one value the family is the measurement's plain run: the same bytes on the wire, an unlabelled
// curve. With several, each curve is measured and handed out as soon as it is finished, so a
// front end keeps the finished curves of a family that was stopped part-way.

#include "communication/serial_link.h"
#include "measure/curve.h"
#include "measure/custom.h"
#include "measure/form.h"

#include "communication/errors.h"

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace measure {

// A measured curve and what to call it in a legend. The label is empty for a plain (one-curve)
// run, which keeps the plain look.
struct LabelledCurve {
    Curve curve;
    std::string label;
};

// The curves of one family in the order of their stepped values.
struct Family {
    std::vector<LabelledCurve> curves;
};

// Called with each curve of a family as soon as it is finished.
using CurveHandOut = std::function<void(const LabelledCurve&)>;

// Measures one curve of a family of several, with the stepped field of `values` set to this
// curve's value, and says what it was measured at.
using FamilyCurve = std::function<LabelledCurve(communication::SerialLink&, const FormValues&,
                                                const PointSink&, const Pause&)>;

// The values the stepped field may take on any curve of the family, for words that say where a
// curve would be: "curve 6 would be at 3500 mV (at most 3300)".
struct SteppedRange {
    double lowest = 0;
    std::optional<double> highest;
    std::string_view unit = {}; // of the stepped values: "mA", "mV"
};

// What a measurement's form gains for a family. The window shows `count` and `increment` below
// the measurement's own fields and starts them with the texts given here; the defaults mean one
// curve, the plain run.
struct FamilyInfo {
    Key stepped;         // the measurement's own field that the family steps
    FieldInfo count;     // "Curves"
    FieldInfo increment; // added to the stepped value from one curve to the next
    std::string_view count_text;
    std::string_view increment_text;
    // Checked after the measurement's own rules, which check the first curve: how many curves,
    // and the stepped field's rules for the last curve.
    std::vector<Rule> rules;
    FamilyCurve measure_curve;
    SteppedRange range;
};

// The most curves one family may have.
inline constexpr int MAX_FAMILY_CURVES = 100;
inline constexpr Key CURVES_KEY = Key::curves;

// first, first + increment, ... (count values), each rounded to 12 significant digits so that a
// decimal step gives the decimals it was typed as (0.03, not 0.030000000000000002).
std::vector<double> stepped_values(double first, double increment, int count);

// The stepped values of the window's form: the stepped field, the count and the increment.
std::vector<double> family_values(const FamilyInfo& family, const FormValues& values);

// Why a stepped text gives no values, in words that follow the text: "has a step of 0".
class SteppedTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Converts one item of a stepped text as a plain value of the stepped field would be; throws
// whatever its caller chooses for an item that does not convert.
using ParseItem = std::function<double(const std::string& item)>;

// The values a text typed for the stepped field gives: "v", a list "a,b,c" or a range
// "START:STOP:STEP". A range runs START, START + STEP, ... and includes STOP when it falls on a
// step (within a millionth of a step, for decimal steps); STEP may be negative to run downwards.
// SteppedTextError for a range that is not START:STOP:STEP, a step of 0, a range that runs away
// from its STOP, or more than MAX_FAMILY_CURVES values.
std::vector<double> parse_stepped(const std::string& text, const ParseItem& parse_item);

// The first of `stepped` outside the family's range, with the bound it passes; empty when all
// are within.
struct OutOfRange {
    std::size_t curve; // index into the stepped values
    double value;
    double bound;
    bool above; // `bound` is the highest value allowed, else the lowest
};
std::optional<OutOfRange> first_out_of_range(const SteppedRange& range, std::span<const double> stepped);

// A curve of a family of several failed (a base current out of reach): what() names the curve
// and why, "curve 3 of 4: base current 0.3 mA cannot be reached within 0 to 3300 mV". The curves
// before it were finished and handed out.
class FamilyCurveFailed : public communication::ValidationError {
public:
    FamilyCurveFailed(std::size_t curve, std::size_t curves, const std::string& why);
    std::size_t curve; // index into the stepped values
};

// The NPN output characteristic at base current base_i for a family: DAC 1 first set to 0 so
// the search starts afresh whatever the previous curve left, then npn_output, plus one extra
// reading of the base resistor's ends (ADC 2, ADC 3) at the sweep's last point, where the
// collector voltage is highest. The search runs with the collector at 0 and the transistor
// saturated, so the base current that flows in the active region is lower than the target;
// the label gives the measured one: "I_b = 0.0147 mA (set 0.020)".
LabelledCurve npn_output_family_curve(communication::SerialLink& ser, double base_r, double base_i, int start,
                                      int stop, int step, double collector_r, const PointSink& on_point = {});

// "I_b = 0.0147 mA (set 0.020)": the measured current to the resolution of one code across
// `base_r`, the target as typed with at least three decimals.
std::string base_current_label(double measured_ma, double set_ma, double base_r);

// The families of the three measurements that have one.
FamilyInfo npn_output_family();
FamilyInfo nmos_output_family();
FamilyInfo custom_family();

} // namespace measure
