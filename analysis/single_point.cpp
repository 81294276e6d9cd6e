// The uncertainty of the single-point results, from the codes they were formed from: each reading
// may be off by one code, and beta is truncated to a whole number on top.

#include "analysis/analysis.h"
#include "analysis/fit.h"
#include "communication/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace analysis {

namespace {

// The place of the uncertainty's second significant digit, as a power of ten.
int second_digit_place(double uncertainty) {
    return static_cast<int>(std::floor(std::log10(uncertainty))) - 1;
}

// The uncertainty rounded up at that place, so rounding never makes it smaller.
std::string rounded_up(double uncertainty, int place) {
    const double unit = std::pow(10.0, place);
    return detail::fixed(std::ceil(uncertainty / unit - 1e-9) * unit, place < 0 ? -place : 0);
}

} // namespace

std::string value_with_uncertainty(double value, double uncertainty) {
    return value_with_uncertainty(value, uncertainty, -12);
}

std::string value_with_uncertainty(double value, double uncertainty, int finest_place) {
    if (!(uncertainty > 0) || !std::isfinite(uncertainty)) {
        return detail::number(value);
    }
    // Very small and very large values (a saturation current of a few nA) read better with a
    // shared power of ten than as a row of zeros: "(2.50 ± 0.28)e-09".
    if (detail::needs_power_of_ten(value)) {
        const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        const double scale = std::pow(10.0, -exponent);
        char power[8];
        std::snprintf(power, sizeof power, "e%+03d", exponent);
        return "(" + value_with_uncertainty(value * scale, uncertainty * scale, finest_place + exponent) +
               ")" + power;
    }
    const int place = std::max(second_digit_place(uncertainty), finest_place);
    const double unit = std::pow(10.0, place);
    return detail::fixed(std::round(value / unit) * unit, place < 0 ? -place : 0) + " ± " +
           rounded_up(uncertainty, place);
}

namespace {

ResultLine line(const char* name, double value, double uncertainty, const char* unit, int finest_place) {
    const std::string suffix = *unit ? std::string(" ") + unit : std::string();
    if (!(uncertainty < std::fabs(value))) {
        const int place = std::max(second_digit_place(uncertainty), finest_place);
        const std::string u = !std::isfinite(uncertainty) ? std::string("unbounded")
                              // Rounded up as below, written as a stated value would be.
                              : detail::needs_power_of_ten(uncertainty)
                                  ? detail::number(std::ceil(uncertainty / std::pow(10.0, place) - 1e-9) *
                                                   std::pow(10.0, place))
                                  : rounded_up(uncertainty, place);
        return {std::string(name) + " cannot be stated: its uncertainty (± " + u + suffix +
                    ") exceeds the value.",
                true, uncertainty};
    }
    return {std::string(name) + " = " + value_with_uncertainty(value, uncertainty, finest_place) + suffix +
                " from the 12-bit readings.",
            false, uncertainty};
}

} // namespace

ResultLine beta_uncertainty(const measure::BetaResult& r) {
    if (r.base_codes == 0 || r.base_ohms == 0 || r.collector_ohms == 0) {
        return {"Beta cannot be stated: the readings it was formed from were not kept.", true};
    }
    const double db = std::abs(r.base_codes), dc = std::abs(r.collector_codes);
    const double ratio = r.base_ohms / r.collector_ohms;
    const double exact = dc * ratio / db;
    // Two codes on each difference, and up to one more for the truncation to a whole number.
    const double u = 2.0 * ratio / db + exact * 2.0 / db + 1.0;
    return line("Beta", static_cast<double>(r.beta), u, "", 0);
}

ResultLine h11_uncertainty(const measure::H11Result& r) {
    const int codes = std::abs(r.base_codes2 - r.base_codes1);
    const double di = std::fabs(r.base_current2 - r.base_current1);
    if (codes == 0 || di == 0) {
        return {"h11 cannot be stated: the readings it was formed from were not kept.", true};
    }
    // Two base-voltage readings (1 code each, on the 4095 scale), four readings in the current step.
    const double dv_bound = 2.0 * communication::FULL_SCALE_MV / communication::MAX_ADC_CODE;
    const double di_bound = di * 4.0 / codes;
    const double u = dv_bound / di + std::fabs(r.h11) * di_bound / di;
    return line("h11", r.h11, u, "ohm", -1);
}

} // namespace analysis
