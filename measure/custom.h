#pragma once

// The general-purpose sweep: DAC 1 held at a level, DAC 0 swept, and any of six voltage sources
// plotted against any other (or itself).

#include "communication/serial_link.h"
#include "measure/curve.h"

#include <array>
#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

namespace measure {

inline constexpr std::array<std::string_view, 6> CUSTOM_SOURCES = {"U_0", "U_1",     "U_2",
                                                                   "U_3", "U_0-U_1", "U_2-U_3"};

// Waits the given time; the run supplies one that a Stop can cut short.
using Pause = std::function<void(std::chrono::milliseconds)>;

// How long the circuit is left to settle at DAC 0 = 0 before the sweep.
inline constexpr std::chrono::milliseconds CUSTOM_SETTLE_TIME{1000};

// Reads the source at `index` of CUSTOM_SOURCES afresh, appending its codes to `codes`: one
// reading, or the upper end's and then the lower end's.
void read_source(communication::SerialLink& ser, int index, std::vector<int>& codes);

struct CustomSweep {
    int dac2_voltage; // DAC 1 level, mV
    int start, stop, step;
    int x_source, y_source; // indexes into CUSTOM_SOURCES
};

// Sets DAC 1, sets DAC 0 to 0, pauses CUSTOM_SETTLE_TIME, then for each set-point reads the X
// source and then the Y source, each with its own fresh readings. A default Pause sleeps.
Curve custom_sweep(communication::SerialLink& ser, const CustomSweep& sweep, const PointSink& on_point = {},
                   const Pause& pause = {});

} // namespace measure
