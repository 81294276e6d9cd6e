#include "analysis/analysis.h"

#include "analysis/parts.h"
#include "measure/measurements.h"

#include <cmath>
#include <functional>
#include <string_view>

namespace analysis {
namespace {

using namespace detail;

struct Kind {
    std::string_view measurement;
    std::function<std::vector<Parameter>(const measure::Curve&, const Resolution&, const CurveContext&)>
        extract;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {"va", [](const auto& c, const auto& r, const auto&) { return va_parameters(c, r); }},
        {"npn-transfer",
         [](const auto& c, const auto& r, const auto&) { return npn_transfer_parameters(c, r); }},
        {"npn-output", [](const auto& c, const auto& r, const auto&) { return npn_output_parameters(c, r); }},
        {"nmos-transfer", [](const auto& c, const auto& r,
                             const auto& k) { return nmos_transfer_parameters(c, r, k.vth_cc_ma); }},
        {"nmos-output",
         [](const auto& c, const auto& r, const auto&) { return nmos_output_parameters(c, r); }},
    };
    return table;
}

// The curve as the procedure returned it: the store's multipliers undone, unreadable points left out.
measure::Curve unscaled(const measure::Curve& curve, const CurveContext& context) {
    measure::Curve out;
    if (!(std::isfinite(context.x_multiplier) && context.x_multiplier != 0 &&
          std::isfinite(context.y_multiplier) && context.y_multiplier != 0)) {
        return out;
    }
    for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
        const double x = curve.x[i] / context.x_multiplier, y = curve.y[i] / context.y_multiplier;
        if (std::isfinite(x) && std::isfinite(y)) {
            out.x.push_back(x);
            out.y.push_back(y);
        }
    }
    return out;
}

} // namespace

std::vector<Parameter> extract_parameters(const measure::Curve& curve, const CurveContext& context,
                                          int curve_index) {
    for (const Kind& kind : kinds()) {
        if (kind.measurement != context.measurement) {
            continue;
        }
        // x is a current where the measurement table names a resistor for it (NPN transfer).
        const measure::Measurement* m = measure::find_measurement(kind.measurement);
        const bool x_is_current = m != nullptr && !m->sense.x.empty();
        const double x_ohms = x_is_current ? context.x_sense_ohms : 0.0;
        Resolution r{reading_sigma(x_ohms), reading_sigma(context.sense_ohms), reading_bound(x_ohms),
                     reading_bound(context.sense_ohms)};
        const bool resistors_known = std::isfinite(context.sense_ohms) && context.sense_ohms != 0 &&
                                     std::isfinite(x_ohms) && (!x_is_current || x_ohms != 0);
        // Without a resistor the currents' resolution is unknown: the names are listed, no values.
        std::vector<Parameter> out =
            kind.extract(resistors_known ? unscaled(curve, context) : measure::Curve{}, r, context);
        for (Parameter& p : out) {
            p.curve = curve_index;
            if (!resistors_known) {
                p.note = "the resistor the currents were measured through is not known";
            }
        }
        return out;
    }
    return {};
}

} // namespace analysis
