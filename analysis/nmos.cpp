// N-MOSFET curves. The transfer set-up keeps the part saturated for most of the sweep (the drain
// resistor hangs from the rail), where Id = K/2 (Vgs - Vth)^2 (1 + lambda Vds). Vds is not held:
// it is the rail less the drain resistor's drop, so it falls as Id grows, and a square law fitted
// without lambda would read that fall as a smaller K. Vds at each point is known from the point's
// own current, and lambda is fitted with Vth and K over the saturated points.
//
// A real part does not switch on at a corner: below and just above Vth the current rises
// exponentially, then eases into the square law. Where the curve shows it, the overdrive
// Vgs - Vth is eased in over a width w (w ln(1 + e^((Vgs - Vth) / w)), which is the overdrive
// itself well above Vth), fitted with the rest; otherwise the onset would bend Vth and K.

#include "analysis/parts.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace analysis::detail {
namespace {

// The fewest saturated points a local slope at the edge of saturation is fitted to.
constexpr std::size_t GM_LOCAL_POINTS = 6;
// How far below the edge of saturation those points may lie, in mV of gate voltage: near enough
// that a parabola follows the curve there; sweeps too coarse to put enough points within it take
// the law's slope.
constexpr double GM_LOCAL_MV = 150.0;

constexpr double CURRENT_FLOOR_SIGMAS = 10.0;
constexpr std::size_t MIN_LAW_POINTS = 5;
// The onset width starts the fit at this many volts.
constexpr double ONSET_START_V = 0.02;
// The triode fit uses the points below this share of the saturation current.
constexpr double TRIODE_SHARE = 0.6;

// Parameters in volts and amps, so that they are of like size: Vth (V), K (A/V^2), lambda (1/V),
// and, when the onset is eased, its width w (V).
struct Law {
    double rail_v, drain_ohms;

    // The effective overdrive in V at gate voltage vgs (mV), with its slope in V/V.
    static ValueSlope eased(double vgs, const std::vector<double>& p) {
        const double od = vgs / 1000.0 - p[0];
        if (p.size() < 4 || p[3] == 0) {
            return od > 0 ? ValueSlope{od, 1.0} : ValueSlope{0.0, 0.0};
        }
        const double w = std::fabs(p[3]), x = od / w;
        if (x > 36.0) {
            return {od, 1.0};
        }
        const double e = std::exp(x);
        return {w * std::log1p(e), e / (1.0 + e)};
    }
    static double overdrive(double vgs, const std::vector<double>& p) { return eased(vgs, p).value; }
    // Id in mA at gate voltage vgs (mV) and drain voltage vds (mV), with its slope in mA/mV.
    static ValueSlope square(double vgs, double vds, const std::vector<double>& p) {
        const ValueSlope f = eased(vgs, p);
        const double clm = 1.0 + p[2] * vds / 1000.0;
        return {0.5 * p[1] * f.value * f.value * clm * 1000.0, p[1] * f.value * f.slope * clm};
    }
    static double current(double vgs, double vds, const std::vector<double>& p) {
        return square(vgs, vds, p).value;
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
    // Whether the part is saturated at this gate voltage (mV) and drain current (mA).
    bool saturated(double vgs, double id, const std::vector<double>& p) const {
        return rail_v * 1000.0 - id * drain_ohms >= overdrive(vgs, p) * 1000.0;
    }
    // The gate voltage (mV) at which Vds falls to the overdrive, where the part leaves saturation.
    double edge(const std::vector<double>& p) const {
        double lo = p[0] * 1000.0, hi = lo + rail_v * 1000.0;
        for (int i = 0; i < 80; ++i) {
            const double mid = 0.5 * (lo + hi);
            (saturated(mid, settled(mid, p), p) ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
};

struct SquareLaw {
    Fit fit;
    std::size_t first = 0, last = 0; // the fitted points
    bool eased = false;              // the onset was eased in
    std::string why;                 // why there is no fit
};

SquareLaw square_law(const measure::Curve& c, const Resolution& r) {
    SquareLaw out;
    const Law law{RAIL_MV / 1000.0, r.y_axis.ohms};
    // Thresholds on the current averaged over its neighbours, not on single points.
    const std::vector<double> smooth = moving_average(c.y, 1);
    std::vector<std::size_t> conducting;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (smooth[i] > CURRENT_FLOOR_SIGMAS * r.sigma_y) {
            conducting.push_back(i);
        }
    }
    if (conducting.size() < MIN_LAW_POINTS) {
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
    std::vector<std::size_t> fitted;
    for (int pass = 0; pass < 3; ++pass) {
        // The saturated points: Vds = rail - Id R at or above the overdrive. Once the fit no
        // longer moves them, it stands.
        Points pts;
        for (std::size_t i : conducting) {
            if (law.saturated(c.x[i], smooth[i], p)) {
                pts.add(c.x[i], c.y[i], r.sigma_x, r.sigma_y, i);
            }
        }
        if (pts.size() < MIN_LAW_POINTS) {
            out.why = "fewer than " + std::to_string(MIN_LAW_POINTS) + " saturated points above the noise";
            return out;
        }
        if (pts.index == fitted) {
            break;
        }
        fitted = pts.index;
        const Model model = [&](std::size_t k, double x, const std::vector<double>& q) {
            return Law::square(x, RAIL_MV - pts.y[k] * law.drain_ohms, q);
        };
        std::vector<double> hard_start(p.begin(), p.begin() + 3);
        const Fit hard = fit_model(model, pts, hard_start, {1e-3, 1e-3 * p[1], 1e-3});
        std::vector<double> eased_start = hard.ok ? hard.coef : hard_start;
        eased_start.push_back(p.size() > 3 ? p[3] : ONSET_START_V);
        const Fit eased = pts.size() > MIN_LAW_POINTS
                              ? fit_model(model, pts, eased_start, {1e-3, 1e-3 * p[1], 1e-3, 1e-3})
                              : Fit{};
        // The eased onset only where the curve shows one: a width that stands out of its noise.
        out.eased = eased.ok && std::fabs(eased.coef[3]) > COVERAGE * std::sqrt(eased.cov[3][3]);
        out.fit = out.eased ? eased : hard;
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
    const std::string onset =
        sq.eased ? ", its onset eased in over " +
                       value_with_uncertainty(std::fabs(sq.fit.coef[3]) * 1000.0,
                                              COVERAGE * std::sqrt(sq.fit.cov[3][3]) * 1000.0) +
                       " mV"
                 : "";
    std::vector<Parameter> out;
    if (!sq.fit.ok) {
        out.push_back(missing("vth", "mV", "square-law", sq.why));
    } else {
        out.push_back(measured("vth", "mV", "square-law", sq.fit.coef[0] * 1000.0,
                               COVERAGE * std::sqrt(sq.fit.cov[0][0]) * 1000.0,
                               "Id = K/2 (Vgs - Vth)^2 (1 + lambda Vds)" + onset + ", fitted from " +
                                   fixed(c.x[sq.first], 0) + " to " + fixed(c.x[sq.last - 1], 0) +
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
    const double at = std::min(edge, last_x);
    // The slope there from the saturated points nearest it alone, a parabola through them: the law
    // over the whole saturated range bends the slope at its end toward the middle's wherever the
    // part's curve does not follow the law exactly (a sharp kink into the linear region). The law
    // says where the part leaves saturation; the points there say how steep the curve is.
    Points near;
    for (std::size_t i = sq.first; i < sq.last; ++i) {
        if (c.x[i] <= at && c.x[i] >= at - GM_LOCAL_MV) {
            near.add(c.x[i] - at, c.y[i], r.sigma_x, r.sigma_y, i);
        }
    }
    const std::size_t keep = std::max<std::size_t>(GM_LOCAL_POINTS, near.size() / 4);
    if (near.size() > keep) {
        Points last;
        for (std::size_t k = near.size() - keep; k < near.size(); ++k) {
            last.add(near.x[k], near.y[k], near.sx[k], near.sy[k], near.index[k]);
        }
        near = std::move(last);
    }
    const Fit local = near.size() >= GM_LOCAL_POINTS ? fit_linear_model(
                                                           [](double u) {
                                                               return std::vector<double>{1.0, u, u * u};
                                                           },
                                                           near)
                                                     : Fit{};
    const std::string where = edge < last_x
                                  ? "where the part leaves saturation, at Vgs = " + number4(edge) + " mV"
                                  : "at the end of the sweep";
    if (local.ok) {
        out.push_back(measured("gm_max", "mA/V", "square-law", local.coef[1] * 1000.0,
                               COVERAGE * std::sqrt(local.cov[1][1]) * 1000.0,
                               "slope of the curve " + where + " (the edge from the fitted law), from the " +
                                   std::to_string(near.size()) + " saturated points below it"));
    } else {
        out.push_back(measured("gm_max", "mA/V", "square-law", steepest(sq.fit.coef),
                               COVERAGE * propagated_numerically(sq.fit, steepest),
                               "slope of the fitted law " + where));
    }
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
    const std::string span = fixed(c.x[p.first], 0) + " to " + fixed(c.x.back(), 0) + " mV";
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
