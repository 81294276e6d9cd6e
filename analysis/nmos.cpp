// N-MOSFET curves. The transfer set-up keeps the part saturated (drain resistor to the rail),
// where Id = K/2 (Vgs - Vth)^2: sqrt(Id) is straight in Vgs, so the threshold is the tangent of
// sqrt(Id) at its steepest, extrapolated to zero, and its slope gives K. Extrapolating Id itself
// would land half the overdrive above the threshold.

#include "analysis/parts.h"

#include <algorithm>
#include <cmath>

namespace analysis::detail {
namespace {

constexpr double CURRENT_FLOOR_SIGMAS = 10.0;
constexpr std::size_t GM_WINDOW = 5;
// The triode fit uses the points below this share of the saturation current.
constexpr double TRIODE_SHARE = 0.6;

// Over each run of `window` consecutive points of (x, y), the weighted line; the steepest one.
Fit steepest_line(const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<double>& sigma_y, double sigma_x, std::size_t window) {
    Fit best;
    for (std::size_t first = 0; first + window <= x.size(); ++first) {
        Fit f = fit_line(x, y, sigma_y, first, first + window);
        if (!f.ok) {
            continue;
        }
        std::vector<double> sigma(sigma_y);
        for (std::size_t i = first; i < first + window; ++i) {
            sigma[i] = std::hypot(sigma_y[i], f.coef[1] * sigma_x);
        }
        f = fit_line(x, y, sigma, first, first + window);
        if (f.ok && (!best.ok || f.coef[1] > best.coef[1])) {
            best = f;
        }
    }
    return best;
}

std::vector<Parameter> threshold_from_root(const measure::Curve& c, const Resolution& r) {
    std::vector<double> x, root, sigma;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (c.y[i] >= CURRENT_FLOOR_SIGMAS * r.sigma_y) {
            x.push_back(c.x[i]);
            root.push_back(std::sqrt(c.y[i]));
            sigma.push_back(r.sigma_y / (2.0 * std::sqrt(c.y[i])));
        }
    }
    const Fit f = steepest_line(x, root, sigma, r.sigma_x, std::max<std::size_t>(5, x.size() / 6));
    if (!f.ok || !(f.coef[1] > 0)) {
        const std::string why = "too few points with drain current above the noise";
        return {missing("vth", "mV", "square-law", why), missing("k", "mA/V^2", "square-law", why)};
    }
    const double a = f.coef[0], b = f.coef[1];
    const std::string note = "tangent of sqrt(Id) at its steepest, extrapolated to zero current";
    return {
        measured("vth", "mV", "square-law", -a / b, COVERAGE * propagated(f, {-1.0 / b, a / (b * b)}), note),
        // K = 2 b^2 with b in sqrt(mA)/mV; 1e6 turns mA/mV^2 into mA/V^2.
        measured("k", "mA/V^2", "square-law", 2.0 * b * b * 1e6,
                 COVERAGE * 4.0 * b * std::sqrt(f.cov[1][1]) * 1e6,
                 "K of Id = K/2 (Vgs - Vth)^2 from the same tangent")};
}

} // namespace

std::vector<Parameter> nmos_transfer_parameters(const measure::Curve& c, const Resolution& r,
                                                double vth_cc_ma) {
    std::vector<Parameter> root = threshold_from_root(c, r);
    std::vector<Parameter> out{root[0]};
    const auto cc = crossing(c, r, vth_cc_ma);
    if (cc) {
        out.push_back(measured("vth_cc", "mV", "constant-current", cc->x, cc->bound,
                               "gate voltage at Id = " + number(vth_cc_ma) + " mA"));
    } else {
        out.push_back(missing("vth_cc", "mV", "constant-current",
                              "the curve does not reach " + number(vth_cc_ma) + " mA"));
    }
    const std::vector<double> sigma(c.x.size(), r.sigma_y);
    const Fit gm = steepest_line(c.x, c.y, sigma, r.sigma_x, GM_WINDOW);
    if (gm.ok) {
        // mA/mV is A/V: 1000 mA/V.
        out.push_back(measured("gm_max", "mA/V", "steepest-line", gm.coef[1] * 1000.0,
                               COVERAGE * std::sqrt(gm.cov[1][1]) * 1000.0,
                               "slope of the steepest line through " + std::to_string(GM_WINDOW) +
                                   " neighbouring points"));
    } else {
        out.push_back(missing("gm_max", "mA/V", "steepest-line", "too few points"));
    }
    out.push_back(root[1]);
    return out;
}

std::vector<Parameter> nmos_output_parameters(const measure::Curve& c, const Resolution& r) {
    const Plateau p = find_plateau(c, r);
    std::vector<Parameter> out;
    if (c.y.empty()) {
        const std::string why = "no points";
        return {missing("ron", "ohm", "triode", why), missing("lambda", "1/V", "saturation-line", why),
                missing("saturation_current", "mA", "saturation-line", why)};
    }

    // Linear region: a parabola through the origin (no current without a drain voltage); its
    // slope at the origin is 1/Ron.
    const double reference = p.found ? p.level : *std::max_element(c.y.begin(), c.y.end());
    std::vector<std::vector<double>> basis;
    std::vector<double> ys, sigma;
    for (std::size_t i = 0; i < c.x.size() && (!p.found || i < p.first) && c.y[i] <= TRIODE_SHARE * reference;
         ++i) {
        if (c.x[i] > 0) {
            basis.push_back({c.x[i], c.x[i] * c.x[i]});
            ys.push_back(c.y[i]);
            sigma.push_back(std::hypot(r.sigma_y, c.y[i] / c.x[i] * r.sigma_x));
        }
    }
    const Fit triode = basis.size() >= 3 ? least_squares(basis, ys, sigma) : Fit{};
    if (triode.ok && triode.coef[0] > 0) {
        const double g = triode.coef[0];
        out.push_back(measured("ron", "ohm", "triode", 1.0 / g,
                               COVERAGE * std::sqrt(triode.cov[0][0]) / (g * g),
                               "slope at Vds = 0 of a parabola through the linear region (" +
                                   std::to_string(ys.size()) + " points)"));
    } else {
        out.push_back(missing("ron", "ohm", "triode", "fewer than 3 points in the linear region"));
    }

    if (!p.found) {
        out.push_back(missing("lambda", "1/V", "saturation-line", p.note));
        out.push_back(missing("saturation_current", "mA", "saturation-line", p.note));
        return out;
    }
    const double a = p.line.coef[0], b = p.line.coef[1];
    const std::string span = number(c.x[p.first]) + " to " + number(c.x.back()) + " mV";
    // lambda = slope / current extrapolated to Vds = 0, per mV; 1000 turns it into 1/V.
    const double lambda_u = COVERAGE * propagated(p.line, {-b / (a * a), 1.0 / a}) * 1000.0;
    if (b * 1000.0 / a > lambda_u) {
        out.push_back(measured("lambda", "1/V", "saturation-line", b / a * 1000.0, lambda_u,
                               "slope over the saturation region (" + span + ") / its current at Vds = 0"));
    } else {
        out.push_back(missing("lambda", "1/V", "saturation-line",
                              "the slope over " + span + " is within the noise: lambda is below " +
                                  number(std::max(b / a * 1000.0, 0.0) + lambda_u) + " 1/V"));
    }
    out.push_back(
        measured("saturation_current", "mA", "saturation-line", p.level, p.level_u,
                 "at Vds = " + number(p.x_mid) + " mV, the middle of the saturation region (" + span + ")"));
    return out;
}

} // namespace analysis::detail
