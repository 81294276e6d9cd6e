#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace measure {

// One reading taken outside a curve's points: which ADC channel, and the code it gave.
struct Reading {
    int channel;
    int code;
    bool operator==(const Reading&) const = default;
};

// The converter codes a curve was formed from, as the board gave them. Every point takes the
// same readings in the same order; `codes` holds them point after point. Kept beside x and y so
// that the values can be formed again from the codes (with another resistor, or corrected by a
// calibration) and so that readings no axis shows (an NPN's base voltage) are not lost.
struct Readings {
    std::vector<int> channels = {};   // the ADC channel of each reading of a point, in the order taken
    std::vector<int> set_points = {}; // DAC 0's set-point at each point, mV
    std::vector<int> codes = {};      // reading k of point i at codes[i * channels.size() + k]
    std::optional<int> dac1 = {};   // DAC 1's set-point, mV, where the measurement holds it through the sweep
    std::vector<Reading> held = {}; // readings taken once, outside the points (the base current search's)

    std::size_t points() const { return channels.empty() ? 0 : codes.size() / channels.size(); }
    bool empty() const { return codes.empty() && set_points.empty() && held.empty() && !dac1; }
    std::span<const int> point(std::size_t i) const {
        return std::span<const int>(codes).subspan(i * channels.size(), channels.size());
    }
    bool operator==(const Readings&) const = default;
};

// Two equal-length sequences; point k of both belongs to the k-th set-point of the sweep. A
// measured curve also keeps the readings it was formed from; a curve read from a file that has
// only its values keeps none.
struct Curve {
    std::vector<double> x;
    std::vector<double> y;
    Readings readings = {};
};

// Called once per measured point, as it is measured (live drawing, progress).
using PointSink = std::function<void(double x, double y)>;

} // namespace measure
