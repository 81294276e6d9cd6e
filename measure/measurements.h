#pragma once

// The eight measurements as data: their form fields, range rules, procedure and how the result
// reads. The window builds a screen from one of these, the command line a subcommand.

#include "communication/serial_link.h"
#include "measure/curve.h"
#include "measure/custom.h"
#include "measure/family.h"
#include "measure/form.h"
#include "measure/formation.h"
#include "measure/run.h"
#include "measure/settings.h"
#include "measure/transistor.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace measure {

enum class ResultKind { Curve, Beta, H11 };
using Result = std::variant<Curve, BetaResult, H11Result>;

// Keys of the fields whose resistors turn the readings into the curve's currents: y's (the
// sense resistor) and, where x is a current too, x's. Empty where the value is no current.
struct SenseResistors {
    std::optional<Key> y;
    std::optional<Key> x;
};

struct Measurement {
    std::string_view id;    // command-line subcommand, e.g. "va"
    std::string_view title; // shown at the top of the screen
    ResultKind kind;
    std::vector<FieldInfo> fields; // the measurement's own fields, in form order
    std::vector<Rule> rules;       // range rules, the averaging rule last
    std::string_view x_label, y_label;
    SenseResistors sense;
    // How a curve's values are formed from the readings of each point; empty for the single-point
    // results.
    std::function<Formation(const FormValues&)> formation;
    std::string_view failure_message; // shown when the procedure raises ValidationError
    // Set-points the sweep will apply, for progress; 0 when unknown ahead (single-point results).
    std::function<int(const FormValues&)> planned_points;
    std::function<Result(communication::SerialLink&, const FormValues&, const PointSink&, const Pause&)> run;
    // Output characteristics stepped over their control: NPN output, N-MOS output, Custom.
    std::optional<FamilyInfo> family{};
};

inline constexpr std::string_view INVALID_INPUT_MESSAGE = "Invalid input value!\n";
inline constexpr std::string_view BETA_FAILURE_MESSAGE =
    "Oops! Something went horribly wrong. Check if circuit is connected correctly and base current is not "
    "too "
    "high.\n";
inline constexpr std::string_view H11_FAILURE_MESSAGE =
    "Oops! Something went horribly wrong. Please check the circuit and current values.\n";

const Measurement& va_char_measurement();
const Measurement& npn_beta_measurement();
const Measurement& npn_h11_measurement();
const Measurement& npn_output_measurement();
const Measurement& npn_trans_measurement();
const Measurement& nmos_output_measurement();
const Measurement& nmos_transf_measurement();
const Measurement& custom_measurement();

// The status-log line for a run that ended without a result; empty for Done.
std::string_view outcome_message(RunOutcome outcome, const Measurement& measurement);

// All eight, in start-screen order.
const std::vector<const Measurement*>& all_measurements();
const Measurement* find_measurement(std::string_view id);

// "I_b = 0.100 mA, I_c = 12.346 mA\nBeta = 123" (no line break at the end).
std::string format_beta(const BetaResult& result);
// "h11 = 1234.5 ohm at i_c = 1.234 mA\n".
std::string format_h11(const H11Result& result);

// Every field a run of the measurement reads: its own in form order, the averaging, the family's
// count and step, and the multipliers of a curve measurement.
std::vector<const FieldInfo*> all_fields(const Measurement& measurement);
// The field with this key or this public name (the command-line option); nullptr for none.
const FieldInfo* field_with_key(const Measurement& measurement, Key key);
const FieldInfo* field_with_option(const Measurement& measurement, std::string_view option);
// The public name of the field with this key; empty for none.
std::string_view option_of(const Measurement& measurement, std::optional<Key> key);

// The first of the measurement's own rules that one curve of the family breaks, each curve
// checked with the stepped field set to its value; empty when every curve passes.
struct BrokenFamilyRule {
    const Rule* rule;
    std::size_t curve; // index into the stepped values
};
std::optional<BrokenFamilyRule> first_broken_family_rule(const Measurement& measurement,
                                                         const FormValues& values,
                                                         std::span<const double> stepped);

// Set-points of the whole family, for the progress bar.
int family_planned_points(const Measurement& measurement, const FormValues& values,
                          std::span<const double> stepped);

// Measures the family curve by curve, back to back on the configured board. One value: the
// measurement's plain run, unlabelled. Every finished curve goes to `on_curve` before the next
// begins; a stop raises Stopped from within the curve being measured, which is lost.
Family run_family(communication::SerialLink& ser, const Measurement& measurement, const FormValues& values,
                  std::span<const double> stepped, const PointSink& on_point = {}, const Pause& pause = {},
                  const CurveHandOut& on_curve = {});

// Multiplies every value of the curve by the multipliers.
Curve scaled(Curve curve, double x_multiplier, double y_multiplier);

// The units of a measurement's axes, "mV" or "mA", as its formation makes them; empty for the
// single-point results.
std::string_view x_unit(const Measurement& measurement);
std::string_view y_unit(const Measurement& measurement);

} // namespace measure
