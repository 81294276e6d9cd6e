#pragma once

// The eight measurements as data: their form fields, range rules, procedure and how the result
// reads. The window builds a screen from one of these, the command line a subcommand.

#include "communication/serial_link.h"
#include "measure/curve.h"
#include "measure/custom.h"
#include "measure/family.h"
#include "measure/form.h"
#include "measure/run.h"
#include "measure/transistor.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace measure {

enum class ResultKind { Curve, Beta, H11 };
using Result = std::variant<Curve, BetaResult, H11Result>;

struct Measurement {
    std::string_view id;    // command-line subcommand, e.g. "va"
    std::string_view title; // shown at the top of the screen
    ResultKind kind;
    std::vector<FieldSpec> fields; // the measurement's own fields, in form order
    std::vector<Rule> rules;       // range rules, the averaging rule last
    std::string_view x_label, y_label;
    std::string_view failure_message; // shown when the procedure raises ValidationError
    // Set-points the sweep will apply, for progress; 0 when unknown ahead (single-point results).
    std::function<int(const FormValues&)> planned_points;
    std::function<Result(communication::SerialLink&, const FormValues&, const PointSink&, const Pause&)> run;
    // Output characteristics stepped over their control: NPN output, N-MOS output, Custom.
    std::optional<FamilySpec> family{};
};

// Keys of the fields that every screen has besides its own.
inline constexpr std::string_view AVERAGE_KEY = "average";
inline constexpr std::string_view X_MULTIPLIER_KEY = "x_multiplier";
inline constexpr std::string_view Y_MULTIPLIER_KEY = "y_multiplier";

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

// Multiplies every value of the curve by the multipliers.
Curve scaled(Curve curve, double x_multiplier, double y_multiplier);

} // namespace measure
