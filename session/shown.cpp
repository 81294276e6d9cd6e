/*
 * Formats a value to the decimal place its uncertainty supports, and a percentage to roughly two
 * digits. A magnitude below 1e-3, or from 1e6 up, is first scaled to a mantissa, sent through the
 * same rounding and then given its power of ten.
 */
#include "session/shown.h"

#include "files/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace session {

std::string shown_number(double value, double uncertainty, int finest_place) {
    if (!std::isfinite(value)) {
        return files::format_number(value);
    }
    // Very small and very large values read better with a power of ten than a row of zeros.
    if (value != 0 && (std::fabs(value) < 1e-3 || std::fabs(value) >= 1e6)) {
        const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        const double scale = std::pow(10.0, -exponent);
        char power[8];
        std::snprintf(power, sizeof power, "e%+03d", exponent);
        return shown_number(value * scale, uncertainty * scale, finest_place + exponent) + power;
    }
    // An uncertainty of 0.12 gives place -2, so 584.3312 shows as 584.33; with none known, 301.27
    // gives place -1 and shows as 301.3.
    const int place =
        std::max(finest_place,
                 uncertainty > 0 && std::isfinite(uncertainty)
                     ? static_cast<int>(std::floor(std::log10(uncertainty))) - 1
                     : (value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value)))) - 3));
    const double unit = std::pow(10.0, place);
    const double rounded = std::round(value / unit) * unit;
    char buffer[64];
    // A small negative value can round to -0.0, which would print as "-0".
    std::snprintf(buffer, sizeof buffer, "%.*f", place < 0 ? -place : 0, rounded == 0 ? 0.0 : rounded);
    return buffer;
}

std::string shown_percent(double percent) {
    char buffer[32];
    // From 10 up, %.2g would turn 100 into 1e+02.
    std::snprintf(buffer, sizeof buffer, percent >= 10 ? "%.0f" : "%.2g", percent);
    return buffer;
}

} // namespace session
