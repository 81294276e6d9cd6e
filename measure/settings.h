#pragma once

// The settings every measurement has besides its own fields, with the values a fresh screen
// shows and an option left out takes. Both front ends read them from here, and the public name
// of each (a record's key) is its command-line option.

#include "communication/commands.h"
#include "measure/form.h"

#include <optional>
#include <string_view>

namespace measure {

// Conversions averaged per reading, communication::MIN_AVERAGE to MAX_AVERAGE.
inline constexpr int DEFAULT_AVERAGE = 20;
inline constexpr FieldInfo AVERAGE_FIELD{Key::average, "Averaging", FieldKind::Integer, "average", {}, 0,
                                         "20"};
// The curve screens' scaling of new curves as they are shown; any finite number.
inline constexpr double DEFAULT_MULTIPLIER = 1;
inline constexpr FieldInfo X_MULTIPLIER_FIELD{
    Key::x_multiplier, "X axis multiplier", FieldKind::Decimal, "x-multiplier", {}, 0, "1"};
inline constexpr FieldInfo Y_MULTIPLIER_FIELD{
    Key::y_multiplier, "Y axis multiplier", FieldKind::Decimal, "y-multiplier", {}, 0, "1"};

inline constexpr Key AVERAGE_KEY = Key::average;
inline constexpr Key X_MULTIPLIER_KEY = Key::x_multiplier;
inline constexpr Key Y_MULTIPLIER_KEY = Key::y_multiplier;

// The board's other settings and how a run was made, by their public names.
inline constexpr std::string_view CLOCK_OPTION = "clock";         // the ADC clock divider, e.g. 32
inline constexpr std::string_view BUFFER_OPTION = "buffer";       // the DAC 0 output buffer, on or off
inline constexpr std::string_view SIMULATE_OPTION = "simulate";   // measured on a simulated board
inline constexpr std::string_view SEED_OPTION = "seed";           // that board's noise seed
inline constexpr std::string_view PART_SEED_OPTION = "part-seed"; // the part of a lot on that board

// How a sweep meets a real board's analogue side, by their public names: a pause between a
// set-point and its readings (the DAC's settling), the order of the set-points (self-heating
// shows as a difference between the two), and the DAC returned to 0 V between points (the part
// cools). Left out, a sweep goes up at once, as always.
inline constexpr std::string_view SETTLE_OPTION = "settle";       // ms
inline constexpr std::string_view DIRECTION_OPTION = "direction"; // up, down or both
inline constexpr std::string_view DWELL_OPTION = "dwell";         // ms
inline constexpr int MAX_SETTLE_MS = 10000;
inline constexpr int MAX_DWELL_MS = 10000;

// up: start to stop; down: the same set-points from the last to the first; both: up, then down as
// a second curve.
enum class Direction { up, down, both };
std::string_view direction_name(Direction direction);
std::optional<Direction> direction_named(std::string_view name);
// The label of the down sweep's curve when both are measured.
inline constexpr std::string_view DOWN_LABEL = "down";
inline constexpr std::string_view UP_LABEL = "up";

struct SweepOptions {
    int settle_ms = 0;
    Direction direction = Direction::up;
    int dwell_ms = 0;
    bool operator==(const SweepOptions&) const = default;
};

inline constexpr int DEFAULT_CLOCK_DIVIDER = 32;
inline constexpr bool DEFAULT_BUFFER = true;
// Curve screens keep their curves when a new run starts.
inline constexpr bool DEFAULT_HOLD = true;

// The prescaler index of an ADC clock divider; -1 when the board has no such divider.
constexpr int prescaler_index_of(long long divider) {
    for (std::size_t i = 0; i < communication::PRESCALER_DIVIDERS.size(); ++i) {
        if (communication::PRESCALER_DIVIDERS[i] == divider) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
inline constexpr int DEFAULT_PRESCALER_INDEX = prescaler_index_of(DEFAULT_CLOCK_DIVIDER);

// What configures the board before the procedure runs.
struct BoardSettings {
    int prescaler_index = DEFAULT_PRESCALER_INDEX;
    bool buffer = DEFAULT_BUFFER;  // DAC 0 output buffer
    int average = DEFAULT_AVERAGE; // conversions per reading
    SweepOptions sweep{};          // settle, direction and dwell
};

} // namespace measure
