// N-MOSFET curves. The transfer set-up keeps the part saturated for most of the sweep (the drain
// resistor hangs from the rail), where Id = K/2 (Vgs - Vth)^2 (1 + lambda Vds). Vds is not held:
// it is the rail less the drain resistor's drop, so it falls as Id grows, and a square law fitted
// without lambda would read that fall as a smaller K. Vds at each point is known from the point's
// own current, and lambda is fitted with Vth and K over the saturated points.

#include "analysis/parts.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace analysis::detail {
namespace {

constexpr double CURRENT_FLOOR_SIGMAS = 10.0;
// The square law is fitted from this share of the largest saturated current upward: below it a
// real part's onset is softer than the law (the subthreshold tail).
constexpr double LAW_FLOOR_SHARE = 0.1;
constexpr std::size_t MIN_LAW_POINTS = 5;
// The triode fit uses the points below this share of the saturation current.
constexpr double TRIODE_SHARE = 0.6;

// Parameters in volts and amps, so that they are of like size: Vth (V), K (A/V^2), lambda (1/V).
struct Law {
    double rail_v, drain_ohms;

    // Id in mA at gate voltage vgs (mV) and drain voltage vds (mV).
    static double current(double vgs, double vds, const std::vector<double>& p) {
        const double overdrive = std::max(vgs / 1000.0 - p[0], 0.0);
        return 0.5 * p[1] * overdrive * overdrive * (1.0 + p[2] * vds / 1000.0) * 1000.0;
    }
    // The drain current the circuit settles at, with Vds = rail - Id R: Id = A (1 + lambda Vds)
    // is linear in Id.
    double settled(double vgs, const std::vector<double>& p) const {
        const double a = current(vgs, 0.0, p);
        return a * (1.0 + p[2] * rail_v) / (1.0 + a * p[2] * drain_ohms / 1000.0);
    }
    // The curve's slope dId/dVgs in mA/mV, with Vds following Id.
    double slope(double vgs, const std::vector<double>& p) const {
        const double h = 0.01;
        return (settled(vgs + h, p) - settled(vgs - h, p)) / (2.0 * h);
    }
    // The gate voltage at which Vds falls to Vgs - Vth, where the part leaves saturation.
    double edge(const std::vector<double>& p) const {
        double lo = p[0] * 1000.0, hi = lo + rail_v * 1000.0;
        for (int i = 0; i < 80; ++i) {
            const double mid = 0.5 * (lo + hi);
            const double vds = rail_v * 1000.0 - settled(mid, p) * drain_ohms;
            (vds > mid - p[0] * 1000.0 ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
};

struct SquareLaw {
    Fit fit;
    std::size_t first = 0, last = 0; // the fitted points
    std::string why;                 // why there is no fit
};

SquareLaw square_law(const measure::Curve& c, const Resolution& r) {
    SquareLaw out;
    const double ohms = r.y_axis.ohms;
    // Thresholds on the current averaged over its neighbours, not on single points.
    const std::vector<double> smooth = moving_average(c.y, 1);
    std::vector<std::size_t> conducting;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (smooth[i] > CURRENT_FLOOR_SIGMAS * r.sigma_y) {
            conducting.push_back(i);
        }
    }
    if (conducting.size() < 5) {
        out.why = "too few points with drain current above the noise";
        return out;
    }
    // A start: sqrt(Id) is straight in Vgs between a tenth and a half of the largest current.
    const double top = *std::max_element(c.y.begin(), c.y.end());
    std::vector<std::vector<double>> basis;
    std::vector<double> root, sigma;
    for (std::size_t i : conducting) {
        if (c.y[i] >= 0.1 * top && c.y[i] <= 0.5 * top) {
            basis.push_back({1.0, c.x[i]});
            root.push_back(std::sqrt(c.y[i]));
            sigma.push_back(r.sigma_y / (2.0 * std::sqrt(c.y[i])));
        }
    }
    const Fit start = least_squares(basis, root, sigma);
    if (!start.ok || !(start.coef[1] > 0)) {
        out.why = "the drain current does not rise as a square law";
        return out;
    }
    std::vector<double> p = {-start.coef[0] / start.coef[1] / 1000.0,
                             2.0 * start.coef[1] * start.coef[1] * 1000.0, 0.0};
    const std::vector<double> scale = {1e-3, 1e-3 * p[1], 1e-3};
    for (int pass = 0; pass < 4; ++pass) {
        // The saturated points: Vds = rail - Id R at or above the overdrive Vgs - Vth; from a share
        // of the largest of their currents up, or the lowest few if that leaves too few.
        std::vector<std::size_t> saturated;
        double top_saturated = 0;
        for (std::size_t i : conducting) {
            if (RAIL_MV - smooth[i] * ohms >= c.x[i] - p[0] * 1000.0) {
                saturated.push_back(i);
                top_saturated = std::max(top_saturated, smooth[i]);
            }
        }
        if (saturated.size() < MIN_LAW_POINTS) {
            out.why = "fewer than " + std::to_string(MIN_LAW_POINTS) + " saturated points above the noise";
            return out;
        }
        std::size_t from = 0;
        while (saturated.size() - from > MIN_LAW_POINTS &&
               smooth[saturated[from]] < LAW_FLOOR_SHARE * top_saturated) {
            ++from;
        }
        Points pts;
        for (std::size_t k = from; k < saturated.size(); ++k) {
            const std::size_t i = saturated[k];
            pts.add(c.x[i], c.y[i], r.sigma_x, r.sigma_y, i);
        }
        const Model model = [&](std::size_t k, double x, const std::vector<double>& q) {
            return Law::current(x, RAIL_MV - pts.y[k] * ohms, q);
        };
        out.fit = fit_model(model, pts, p, scale);
        if (!out.fit.ok) {
            out.why = "the square law does not fit the saturated points";
            return out;
        }
        out.first = pts.index.front();
        out.last = pts.index.back() + 1;
        p = out.fit.coef;
    }
    return out;
}

// Standard deviation of g(p) from the fit's covariance, by a numerical gradient.
double propagated_numerically(const Fit& f, const std::function<double(const std::vector<double>&)>& g) {
    std::vector<double> gradient;
    for (std::size_t j = 0; j < f.coef.size(); ++j) {
        const double h = 1e-3 * std::sqrt(f.cov[j][j]) + 1e-15;
        auto up = f.coef, down = f.coef;
        up[j] += h;
        down[j] -= h;
        gradient.push_back((g(up) - g(down)) / (2.0 * h));
    }
    return propagated(f, gradient);
}

} // namespace

std::vector<Parameter> nmos_transfer_parameters(const measure::Curve& c, const Resolution& r,
                                                double vth_cc_ma) {
    const Law law{RAIL_MV / 1000.0, r.y_axis.ohms};
    const SquareLaw sq = square_law(c, r);
    std::vector<Parameter> out;
    if (!sq.fit.ok) {
        out.push_back(missing("vth", "mV", "square-law", sq.why));
    } else {
        out.push_back(measured("vth", "mV", "square-law", sq.fit.coef[0] * 1000.0,
                               COVERAGE * std::sqrt(sq.fit.cov[0][0]) * 1000.0,
                               "Id = K/2 (Vgs - Vth)^2 (1 + lambda Vds) fitted from " +
                                   number(c.x[sq.first]) + " to " + number(c.x[sq.last - 1]) +
                                   " mV, Vds from each point's current"));
    }
    const auto cc = crossing(c, r, vth_cc_ma, {Straighten::Sqrt});
    if (cc) {
        out.push_back(measured("vth_cc", "mV", "constant-current", cc->x, COVERAGE * cc->u,
                               "gate voltage at Id = " + number(vth_cc_ma) + " mA"));
    } else {
        out.push_back(missing("vth_cc", "mV", "constant-current",
                              "the curve does not reach " + number(vth_cc_ma) + " mA"));
    }
    if (!sq.fit.ok) {
        out.push_back(missing("gm_max", "mA/V", "square-law", sq.why));
        out.push_back(missing("k", "mA/V^2", "square-law", sq.why));
        return out;
    }
    // The curve is steepest where the part leaves saturation (or at the end of the sweep, if it
    // never does): the fitted law's slope there, with Vds following Id.
    const double last_x = *std::max_element(c.x.begin(), c.x.end());
    auto steepest = [&](const std::vector<double>& p) {
        return law.slope(std::min(law.edge(p), last_x), p) * 1000.0;
    };
    const double edge = law.edge(sq.fit.coef);
    out.push_back(measured(
        "gm_max", "mA/V", "square-law", steepest(sq.fit.coef),
        COVERAGE * propagated_numerically(sq.fit, steepest),
        edge < last_x
            ? "slope of the fitted law where the part leaves saturation, at Vgs = " + number4(edge) + " mV"
            : "slope of the fitted law at the end of the sweep"));
    out.push_back(measured(
        "k", "mA/V^2", "square-law", sq.fit.coef[1] * 1000.0, COVERAGE * std::sqrt(sq.fit.cov[1][1]) * 1000.0,
        "K of the same fit; lambda fitted with it: " +
            value_with_uncertainty(sq.fit.coef[2], COVERAGE * std::sqrt(sq.fit.cov[2][2])) + " 1/V"));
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

    // Linear region: a parabola, with an intercept that takes up the readings' offsets; its slope
    // at Vds = 0 is 1/Ron.
    const double reference = p.found ? p.level : *std::max_element(c.y.begin(), c.y.end());
    Points pts;
    for (std::size_t i = 0; i < c.x.size() && (!p.found || i < p.first) && c.y[i] <= TRIODE_SHARE * reference;
         ++i) {
        pts.add(c.x[i], c.y[i], r.sigma_x, r.sigma_y, i);
    }
    const Fit triode = pts.size() >= 5 ? fit_linear_model(
                                             [](double v) {
                                                 return std::vector<double>{1.0, v, v * v};
                                             },
                                             pts)
                                       : Fit{};
    if (triode.ok && triode.coef[1] > 0) {
        const double g = triode.coef[1];
        out.push_back(measured("ron", "ohm", "triode", 1.0 / g,
                               COVERAGE * std::sqrt(triode.cov[1][1]) / (g * g),
                               "slope at Vds = 0 of a parabola through the linear region (" +
                                   std::to_string(pts.size()) + " points)"));
    } else {
        out.push_back(missing("ron", "ohm", "triode", "fewer than 5 points in the linear region"));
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
    out.push_back(measured("saturation_current", "mA", "saturation-line", p.level, p.level_u,
                           "at Vds = " + fixed(p.x_mid, 0) + " mV, the middle of the saturation region (" +
                               span + ")"));
    return out;
}

} // namespace analysis::detail
