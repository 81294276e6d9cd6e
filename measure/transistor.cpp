/*
 * Carries a pair of base-resistor codes through base_current_search, which tests the pair, moves
 * the DAC and reads the pair again until the target is met. The pair must be read once beforehand,
 * since the first test comes before the first set-point. npn_beta and npn_h11 then form a single
 * figure from the codes and throw ValidationError where it is undefined; npn_output leaves the
 * base drive standing and sweeps the collector through va_char.
 */
#include "measure/transistor.h"

#include "communication/commands.h"
#include "communication/errors.h"
#include "communication/operations.h"
#include "measure/channels.h"
#include "measure/conversions.h"
#include "measure/sweeps.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace measure {

using communication::read_voltage;
using communication::SerialLink;
using communication::set_voltage;
using communication::ValidationError;

namespace {

ReadingPair read_pair(SerialLink& ser, int adc_p, int adc_q) {
    const int upper = read_voltage(ser, adc_p);
    const int lower = read_voltage(ser, adc_q);
    return {upper, lower};
}

} // namespace

namespace {

// Gives the fewest digits that read back as the same double, so a target of 0.1 shows as 0.1.
std::string shortest(double value) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// Three significant figures: as many as a reading of the ADC supports.
std::string figures(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3g", value);
    return buf;
}

} // namespace

// The base class is built before the members, so the text is formed from the arguments by a static
// function.
BaseCurrentOutOfReach::BaseCurrentOutOfReach(double target, double base_ohms, std::optional<double> reached)
    : ValidationError("The " + words(target, base_ohms, reached))
    , target_ma(target)
    , ohms(base_ohms)
    , reached_ma(reached) {}

std::string BaseCurrentOutOfReach::words(double target_ma, double ohms, std::optional<double> reached_ma) {
    std::string text = "base current " + shortest(target_ma) + " mA cannot be reached within 0 to " +
                       std::to_string(communication::FULL_SCALE_MV) + " mV";
    if (reached_ma && std::isfinite(*reached_ma)) {
        return text + "; the most reached was " + figures(*reached_ma) + " mA, at " +
               std::to_string(communication::FULL_SCALE_MV) + " mV";
    }
    // The search starts half a volt above the base resistor's own drop: past the top of the range
    // for any target above this.
    const double largest = (communication::FULL_SCALE_MV - search_start(0, 0)) / ohms;
    // With 1000 ohms the largest target is (3300 - 500) / 1000 = 2.8 mA; 3 mA would start at 3500
    // mV, so no set-point is ever applied. A resistor of 0 makes the quotient infinite, and the
    // hint is then left out.
    if (ohms > 0 && std::isfinite(largest) && largest > 0 && target_ma > largest) {
        return text + "; with a " + shortest(ohms) + " Ω base resistor the search reaches up to " +
               figures(largest) + " mA at most";
    }
    return text;
}

double search_start(double target_ma, double ohms) {
    // Milliamperes times ohms are millivolts: 0.05 mA through 10000 ohms gives 500 + 500 = 1000
    // mV. Truncating keeps the start a whole number, so the later cast to int loses nothing.
    return std::trunc(target_ma * ohms) + 500.0;
}

int base_current_search(SerialLink& ser, double target_ma, double ohms, int dac, int adc_p, int adc_q,
                        double scale, ReadingPair& readings) {
    // The set-point stays a double until it is known to fit: a product of any size must fail
    // cleanly rather than wrap around in an integer.
    double v = search_start(target_ma, ohms);
    int applied = 0;
    // The test comes first, so readings that already meet the target end the search with no
    // set-point applied and a return of 0.
    while (codes_to_ma(readings.upper, readings.lower, ohms, scale) < target_ma) {
        // Written as a negated range so that a NaN set-point fails it too. Once a set-point has
        // been applied, v can only leave the range by passing the top, so the readings reported
        // are those taken at full scale.
        if (!(v >= 0.0 && v <= communication::FULL_SCALE_MV)) {
            throw BaseCurrentOutOfReach(
                target_ma, ohms,
                applied > 0 ? std::optional(codes_to_ma(readings.upper, readings.lower, ohms, scale))
                            : std::nullopt);
        }
        set_voltage(ser, static_cast<int>(v), dac);
        ++applied;
        v += 1.0;
        readings = read_pair(ser, adc_p, adc_q);
    }
    return applied;
}

BetaResult npn_beta(SerialLink& ser, double base_i, double base_R, double collector_R) {
    set_voltage(ser, 0, DAC_CH0);
    ReadingPair base = read_pair(ser, ADC_CH0, ADC_CH1);
    base_current_search(ser, base_i, base_R, DAC_CH0, ADC_CH0, ADC_CH1, SCALE_4095, base);

    // Beta is formed from a fresh base pair, taken just before the collector pair, and not from
    // the one that ended the search. The current may therefore differ a little from the one that
    // met the target.
    base = read_pair(ser, ADC_CH0, ADC_CH1);
    const ReadingPair collector = read_pair(ser, ADC_CH2, ADC_CH3);
    const int delta_b = base.upper - base.lower;
    const int delta_c = collector.upper - collector.lower;

    BetaResult result{};
    result.base_current = codes_to_ma(base.upper, base.lower, base_R, SCALE_4095);
    result.collector_current = codes_to_ma(collector.upper, collector.lower, collector_R, SCALE_4095);
    result.base_codes = delta_b;
    result.collector_codes = delta_c;
    result.base_ohms = base_R;
    result.collector_ohms = collector_R;

    if (delta_b == 0) {
        throw ValidationError("Beta is undefined: the base current measured 0");
    }
    // Both currents share one scale, which cancels, so the codes are enough: 1000 codes over 100
    // ohms against 50 codes over 1000 ohms is 10 / 0.05 = 200.
    const double ratio = (delta_c / collector_R) / (delta_b / base_R);
    if (!std::isfinite(ratio) || !std::isfinite(result.base_current) ||
        !std::isfinite(result.collector_current)) {
        throw ValidationError("Beta is undefined: a current or their ratio is not a finite number");
    }
    const double whole = std::trunc(ratio);
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Checked before the cast, since converting a double outside the range of long long is
    // undefined. The strict limit also shuts out -2^63, whose absolute value would not fit.
    if (!(std::fabs(whole) < limit)) {
        throw ValidationError("Beta is too large to be represented");
    }
    // The fraction is dropped, not rounded, and so is the sign: 199.8 becomes 199.
    result.beta = std::llabs(static_cast<long long>(whole));
    return result;
}

H11Result npn_h11(SerialLink& ser, double base_R, double base_i1, double base_i2, double collector_R) {
    set_voltage(ser, 0, DAC_CH0);
    ReadingPair base = read_pair(ser, ADC_CH0, ADC_CH1);

    base_current_search(ser, base_i1, base_R, DAC_CH0, ADC_CH0, ADC_CH1, SCALE_4096, base);
    // These are saved now because the second search overwrites the pair. The lower end of the
    // resistor is the base itself.
    const double v1 = code_to_mv(base.lower, SCALE_4095);
    const double i1 = codes_to_ma(base.upper, base.lower, base_R, SCALE_4096);
    const int codes1 = base.upper - base.lower;

    // The second search starts from its own first set-point, not from where the first one ended.
    base_current_search(ser, base_i2, base_R, DAC_CH0, ADC_CH0, ADC_CH1, SCALE_4096, base);
    const double v2 = code_to_mv(base.lower, SCALE_4095);
    const double i2 = codes_to_ma(base.upper, base.lower, base_R, SCALE_4096);

    const ReadingPair collector = read_pair(ser, ADC_CH2, ADC_CH3);
    // The second search begins by testing the first one's codes. If they already meet base_i2 it
    // applies nothing, and both currents come out equal.
    if (i2 - i1 == 0.0) {
        throw ValidationError("h11 is undefined: both base currents were met at the same readings");
    }
    H11Result result{(v2 - v1) / (i2 - i1),
                     codes_to_ma(collector.upper, collector.lower, collector_R, SCALE_4096)};
    // Resistances at the ends of what the form accepts overflow a current or cancel it out.
    if (!std::isfinite(result.h11) || !std::isfinite(result.collector_current)) {
        throw ValidationError("h11 is undefined: a current or the quotient is not a finite number");
    }
    // Kept so that h11 can be traced to its two points: 650 and 660 mV at 0.01 and 0.02 mA give 10
    // / 0.01 = 1000 ohms.
    result.base_voltage1 = v1;
    result.base_voltage2 = v2;
    result.base_current1 = i1;
    result.base_current2 = i2;
    result.base_codes1 = codes1;
    result.base_codes2 = base.upper - base.lower;
    return result;
}

Curve npn_output(SerialLink& ser, double base_r, double base_i, int start, int stop, int step,
                 double collector_r, const PointSink& on_point) {
    ReadingPair base = read_pair(ser, ADC_CH2, ADC_CH3);
    const int applied = base_current_search(ser, base_i, base_r, DAC_CH1, ADC_CH2, ADC_CH3, SCALE_4096, base);
    // The collector resistor comes first from DAC 0, so x is the voltage at ADC 1, below the
    // resistor. va_char drives only DAC 0, which leaves the base drive on DAC 1 as the search set
    // it.
    Curve curve = va_char(ser, start, stop, step, collector_r, true, on_point);
    // What drives the base through the sweep: the search's last set-point and the base resistor's
    // ends as it read them there.
    if (applied > 0) {
        // Set-points rise by 1 mV from the start, so a start of 1000 with 3 applied ended at 1000
        // + 3 - 1 = 1002. With none applied the search did not set DAC 1, and there is no value of
        // its own to record.
        curve.readings.dac1 = static_cast<int>(search_start(base_i, base_r)) + applied - 1;
    }
    curve.readings.held.insert(curve.readings.held.begin(), {{ADC_CH2, base.upper}, {ADC_CH3, base.lower}});
    return curve;
}

} // namespace measure
