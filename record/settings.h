#pragma once

// A run's form and board settings as a curve's "settings", by public name, and back, so that a
// stored curve can be analysed and its form filled in again.

#include "measure/measurements.h"
#include "record/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace record {

// The measurement's own fields (a choice by its name, e.g. "U_0"), "average", "clock" (the
// divider) and "buffer", "settle", "direction" and "dwell" where the sweep used them, and
// "x-multiplier" and "y-multiplier" of a curve measurement; with `seed` (a simulated board) also
// "simulate" and "seed", and with `part_seed` (that board's part of a lot) "part-seed".
Settings settings_of(const measure::Measurement& measurement, const measure::FormValues& values,
                     const measure::BoardSettings& board, std::optional<std::uint64_t> seed = std::nullopt,
                     std::optional<std::uint64_t> part_seed = std::nullopt);

// The form values the settings hold (own fields, averaging, multipliers); a setting that is
// missing or of the wrong kind is left out, so the caller keeps its own default.
measure::FormValues form_values_of(const measure::Measurement& measurement, const Settings& settings);

// The first of a curve's settings that breaks the measurement's rules, said as the command line
// refuses its option: "resistor -5 breaks the rule resistor > 0", "start 2.5 is not a whole
// number". Empty when they keep them; a rule about a setting the curve does not hold is not
// judged.
std::optional<std::string> broken_setting(const measure::Measurement& measurement, const Settings& settings);

// The board settings they hold, `fallback`'s where they hold none.
measure::BoardSettings board_settings_of(const Settings& settings, measure::BoardSettings fallback = {});

// A number setting; empty when missing or not a number.
std::optional<double> number_setting(const Settings& settings, std::string_view key);

// Settings of a version-0 record, keyed by the window's field names ("g_voltage",
// "x_multiplier"), by their public names instead ("gate-voltage", "x-multiplier").
Settings from_field_names(const measure::Measurement& measurement, const Settings& settings);

} // namespace record
