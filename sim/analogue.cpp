/*
 * Turns the simulated board's analogue options, given as a name without dashes and a text value,
 * into fields of an Analogue, and supplies their help texts. Per-channel options are first split
 * at the equals sign, then the number goes through the same strict parser as the plain ones. A bad
 * name, channel or number throws std::invalid_argument before the field is assigned, so the old
 * setting stays.
 */
#include "sim/sim.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace sim {
namespace {

// A finite decimal within [low, high] for `option`, else std::invalid_argument.
double decimal(const std::string& option, const std::string& text, double low, double high) {
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    // Empty text skips strtod and leaves `end` null, which the test below rejects. "12x" stops at
    // the x, and "inf" and "nan" parse completely but are not finite.
    const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(value) || value < low ||
        value > high) {
        throw std::invalid_argument("--" + option + " '" + text + "' is not a number from " +
                                    std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

// "CH=VALUE": the channel (0 to channels - 1) and the value's text.
std::pair<std::size_t, std::string> channel_value(const std::string& option, const std::string& text,
                                                  std::size_t channels) {
    const auto eq = text.find('=');
    const std::string channel = eq == std::string::npos ? std::string{} : text.substr(0, eq);
    // One digit only, so "3=1.02" with four channels gives channel 3 and "1.02", while "12=1",
    // "=1" and "1" are refused. Text without an equals sign ends here too, which keeps `eq + 1`
    // below from being used on npos.
    if (channel.size() != 1 || channel[0] < '0' || static_cast<std::size_t>(channel[0] - '0') >= channels) {
        throw std::invalid_argument("--" + option + " '" + text +
                                    "' is not CH=VALUE with a channel from 0 to " +
                                    std::to_string(channels - 1));
    }
    return {static_cast<std::size_t>(channel[0] - '0'), text.substr(eq + 1)};
}

// Shared by the ADC and DAC options; offsets are in converter codes. The help texts repeat these
// limits as plain text and must be changed along with them.
constexpr double LOWEST_GAIN = 0.5, HIGHEST_GAIN = 2.0;
constexpr double LARGEST_OFFSET = 200.0;

} // namespace

void set_analogue_knob(Analogue& analogue, const std::string& name, const std::string& value) {
    if (name == "settle-us") {
        // Rounded to whole microseconds, halves upwards: 2.5 becomes 3 and 0.4 becomes 0, which is
        // no settling time.
        analogue.settle = std::chrono::microseconds(std::llround(decimal(name, value, 0, 1e6)));
    } else if (name == "self-heating") {
        analogue.self_heating = decimal(name, value, 0, 1e5);
    } else if (name == "adc-gain" || name == "adc-offset") {
        // The channel limit comes from the array itself. Each call sets one channel, so the option
        // can be repeated; for the same channel the last value stays.
        const auto [channel, number] = channel_value(name, value, analogue.adc_gain.size());
        if (name == "adc-gain") {
            analogue.adc_gain[channel] = decimal(name, number, LOWEST_GAIN, HIGHEST_GAIN);
        } else {
            analogue.adc_offset[channel] = decimal(name, number, -LARGEST_OFFSET, LARGEST_OFFSET);
        }
    } else if (name == "dac-gain" || name == "dac-offset") {
        const auto [channel, number] = channel_value(name, value, analogue.dac_gain.size());
        if (name == "dac-gain") {
            analogue.dac_gain[channel] = decimal(name, number, LOWEST_GAIN, HIGHEST_GAIN);
        } else {
            analogue.dac_offset[channel] = decimal(name, number, -LARGEST_OFFSET, LARGEST_OFFSET);
        }
    } else {
        throw std::invalid_argument("unknown option \"--" + name + "\"");
    }
}

std::vector<std::pair<std::string, std::string>> analogue_knob_help() {
    return {
        {"--settle-us US", "a simulated board's DAC outputs approach their set-points with a time constant "
                           "of US microseconds (0 to 1000000)"},
        {"--adc-gain CH=F", "a simulated board's ADC channel CH (0 to 3) reads F times the volts (0.5 to 2); "
                            "may be repeated"},
        {"--adc-offset CH=CODES", "a simulated board's ADC channel CH reads CODES more (-200 to 200); may be "
                                  "repeated"},
        {"--dac-gain CH=F",
         "a simulated board's DAC CH (0 or 1) puts out F times its volts; may be repeated"},
        {"--dac-offset CH=CODES", "a simulated board's DAC CH puts out CODES codes more; may be repeated"},
        {"--self-heating K_PER_W", "a simulated board's part warms K_PER_W kelvin per watt it dissipates, "
                                   "with a time constant of a second (0 to 100000)"},
    };
}

} // namespace sim
