#include "spice/model.h"

#include "analysis/fit.h"
#include "communication/operations.h"
#include "measure/conversions.h"
#include "spice/circuits.h"
#include "spice/devices.h"
#include "spice/least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace spice {
namespace {

using detail::Board;
using detail::Bounded;
using detail::Circuit;
using detail::Part;
using detail::Wiring;

constexpr double COVERAGE = analysis::detail::COVERAGE;
constexpr double MILLI = 1e3;
// Fewer points than this cannot show a curve's shape.
constexpr std::size_t MIN_POINTS = 5;
// Passes of the fit, each with the points' weights taken afresh from the last pass's card.
constexpr int PASSES = 4;
// An NPN card is fitted where the transistor is active. Saturated, its curves are governed by
// the reverse gain BR, which the card leaves at SPICE's default; those points would bend BF and
// VAF toward a compromise. Above 0.4 V of Vce the collector junction's forward current is below
// exp(-0.4 V / Vt) ~ 2e-7 of the emitter junction's, too little to show at any gain.
constexpr double ACTIVE_VCE_MV = 400.0;
// The largest saturation current an NPN card's values are checked against (see fit_model).
constexpr double NPN_IS_HIGHEST = 1e-12;

// What the fit varies. The card's values in their fitting forms (logarithms of the values that
// span decades, 1/VAF so that an infinite Early voltage is the bound 0), and per NPN output
// curve the drive behind its base resistor.
enum class Role { ln_is, n, rs, vto, ln_kp, lambda, ln_npn_is, ln_bf, inv_vaf, drive };

struct Param {
    Role role;
    std::size_t curve = 0; // drive: the curve it belongs to
    Bounded bounded;
    bool free = true;
};

struct Prepared {
    Wiring wiring;
    measure::Curve points; // finite points only
    double sigma_x = 0, sigma_y = 0;
};

struct Problem {
    Device device = Device::none;
    std::vector<Prepared> curves;
    std::vector<Param> params;
};

Part part_of(const Problem& problem, const std::vector<double>& values) {
    Part part;
    for (std::size_t k = 0; k < problem.params.size(); ++k) {
        const double v = values[k];
        switch (problem.params[k].role) {
        case Role::ln_is:
            part.diode.is = std::exp(v);
            break;
        case Role::n:
            part.diode.n = v;
            break;
        case Role::rs:
            part.diode.rs = v;
            break;
        case Role::vto:
            part.nmos.vto = v;
            break;
        case Role::ln_kp:
            part.nmos.kp = std::exp(v);
            break;
        case Role::lambda:
            part.nmos.lambda = v;
            break;
        case Role::ln_npn_is:
            part.npn.is = std::exp(v);
            break;
        case Role::ln_bf:
            part.npn.bf = std::exp(v);
            break;
        case Role::inv_vaf:
            part.npn.inv_vaf = v;
            break;
        case Role::drive:
            break;
        }
    }
    return part;
}

Wiring wiring_of(const Problem& problem, const std::vector<double>& values, std::size_t curve) {
    Wiring w = problem.curves[curve].wiring;
    for (std::size_t k = 0; k < problem.params.size(); ++k) {
        if (problem.params[k].role == Role::drive && problem.params[k].curve == curve) {
            w.base_drive = values[k];
        }
    }
    return w;
}

// Each point's standard deviation: its y reading's, and its x reading's carried through the
// curve's slope there (the effective variance of a fit with errors in both coordinates).
struct Weights {
    std::vector<std::vector<double>> sigma, slope; // per curve, per point
};

Weights point_weights(const Problem& problem, const std::vector<double>& values) {
    const Part part = part_of(problem, values);
    Weights out;
    for (std::size_t c = 0; c < problem.curves.size(); ++c) {
        const Prepared& p = problem.curves[c];
        Board board(part, wiring_of(problem, values, c));
        std::vector<double> sigmas, slopes;
        for (double x : p.points.x) {
            double slope = (board.y_at(x + p.sigma_x) - board.y_at(x - p.sigma_x)) / (2.0 * p.sigma_x);
            slope = std::isfinite(slope) ? slope : 0.0;
            slopes.push_back(slope);
            sigmas.push_back(std::hypot(p.sigma_y, slope * p.sigma_x));
        }
        out.sigma.push_back(std::move(sigmas));
        out.slope.push_back(std::move(slopes));
    }
    return out;
}

std::vector<double> residuals(const Problem& problem, const std::vector<double>& values,
                              const std::vector<std::vector<double>>& sigmas) {
    const Part part = part_of(problem, values);
    std::vector<double> r;
    for (std::size_t c = 0; c < problem.curves.size(); ++c) {
        const Prepared& p = problem.curves[c];
        Board board(part, wiring_of(problem, values, c));
        for (std::size_t i = 0; i < p.points.x.size(); ++i) {
            r.push_back((p.points.y[i] - board.y_at(p.points.x[i])) / sigmas[c][i]);
        }
    }
    return r;
}

struct Solution {
    std::vector<double> values;
    std::vector<std::size_t> free; // indices of the free parameters, in the fit's order
    detail::LeastSquares fit;      // over the free parameters
    Weights weights;               // of the last pass
};

Solution solve(const Problem& problem) {
    Solution out;
    for (const Param& p : problem.params) {
        out.values.push_back(p.bounded.value);
    }
    std::vector<Bounded> start;
    for (std::size_t k = 0; k < problem.params.size(); ++k) {
        if (problem.params[k].free) {
            out.free.push_back(k);
            start.push_back(problem.params[k].bounded);
        }
    }
    std::vector<double>& values = out.values;
    for (int pass = 0; pass < PASSES; ++pass) {
        out.weights = point_weights(problem, values);
        const auto fn = [&](const std::vector<double>& theta) {
            std::vector<double> v = values;
            for (std::size_t k = 0; k < out.free.size(); ++k) {
                v[out.free[k]] = theta[k];
            }
            return residuals(problem, v, out.weights.sigma);
        };
        for (std::size_t k = 0; k < out.free.size(); ++k) {
            start[k].value = values[out.free[k]];
        }
        out.fit = detail::levenberg_marquardt(fn, start);
        double moved = 0;
        for (std::size_t k = 0; k < out.free.size(); ++k) {
            moved = std::max(moved, std::fabs(out.fit.theta[k] - values[out.free[k]]) / start[k].scale);
            values[out.free[k]] = out.fit.theta[k];
        }
        if (pass > 0 && moved < 1e-6) {
            break;
        }
    }
    return out;
}

// The converters' offsets. A reading may be off by up to one step of its converter (truncation,
// and a rail at full scale reads 4095), the same way at every point of a curve, so averaging
// over the points does not remove it. Its effect on the free parameters, to first order, for an
// offset of one step on each axis of each curve in turn.
std::vector<std::vector<double>> offset_shifts(const Problem& problem, const Solution& s) {
    std::vector<std::vector<double>> shifts;
    const auto& cov = s.fit.covariance;
    const auto& jac = s.fit.jacobian;
    const std::size_t p = s.free.size();
    if (cov.empty() || p == 0) {
        return shifts;
    }
    constexpr double ONE_STEP = analysis::detail::LSB_MV;
    std::size_t first = 0;
    for (std::size_t c = 0; c < problem.curves.size(); ++c) {
        const Prepared& curve = problem.curves[c];
        const bool x_current = curve.wiring.circuit == Circuit::npn_transfer;
        const double dx = x_current ? ONE_STEP / curve.wiring.base_ohms : ONE_STEP;
        const double dy = ONE_STEP / curve.wiring.sense_ohms;
        const std::size_t n = curve.points.x.size();
        for (int axis = 0; axis < 2; ++axis) {
            // d residual / d offset, and then -C J^T g.
            std::vector<double> jt_g(p, 0.0);
            for (std::size_t i = 0; i < n && first + i < jac.size(); ++i) {
                const double sigma = s.weights.sigma[c][i];
                const double g = axis == 0 ? -s.weights.slope[c][i] * dx / sigma : dy / sigma;
                for (std::size_t a = 0; a < p; ++a) {
                    jt_g[a] += jac[first + i][a] * g;
                }
            }
            std::vector<double> shift(p, 0.0);
            for (std::size_t a = 0; a < p; ++a) {
                for (std::size_t b = 0; b < p; ++b) {
                    shift[a] -= cov[a][b] * jt_g[b];
                }
            }
            shifts.push_back(std::move(shift));
        }
        first += n;
    }
    return shifts;
}

// ---------------------------------------------------------------------------------------------
// Start values from the parameters the analysis reads off each curve.

std::optional<double> extracted(const CurveInput& in, std::string_view name) {
    analysis::CurveContext context{in.measurement, 1, 1, in.sense_ohms};
    if (in.measurement == "npn-transfer") {
        context.x_sense_ohms = in.base_ohms;
    }
    for (const analysis::Parameter& p : analysis::extract_parameters(in.curve, context)) {
        if (p.name == name && p.value && std::isfinite(*p.value)) {
            return p.value;
        }
    }
    return std::nullopt;
}

double largest(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) {
        m = std::max(m, x);
    }
    return m;
}

double gate_volts(int gate_mv) {
    return measure::code_to_mv(communication::dac_code(gate_mv)) / MILLI;
}

void diode_start(Problem& problem, const std::vector<CurveInput>& inputs) {
    double n = 1.8, ln_is = NAN, rs = 0;
    for (const CurveInput& in : inputs) {
        const auto ni = extracted(in, "ideality");
        const auto is = extracted(in, "saturation_current");
        if (ni && is && *ni > 0 && *is > 0) {
            n = *ni;
            ln_is = std::log(*is);
            rs = std::max(extracted(in, "series_resistance").value_or(0.0), 0.0);
            break;
        }
    }
    if (!std::isfinite(ln_is)) {
        // Through the point of largest current, the series resistance left out.
        const measure::Curve& c = problem.curves.front().points;
        const auto top = std::max_element(c.y.begin(), c.y.end()) - c.y.begin();
        const double amps = std::max(c.y[static_cast<std::size_t>(top)] / MILLI, 1e-9);
        ln_is = std::log(amps) - c.x[static_cast<std::size_t>(top)] / MILLI / (n * THERMAL_VOLTAGE);
    }
    n = std::clamp(n, 0.5, 10.0);
    problem.params = {{Role::ln_is, 0, {ln_is, std::log(1e-40), 0.0, 1.0}},
                      {Role::n, 0, {n, 0.3, 20.0, 1.0}},
                      {Role::rs, 0, {rs, 0.0, 1e5, std::max(1.0, rs)}}};
}

void nmos_start(Problem& problem, const std::vector<CurveInput>& inputs) {
    std::optional<double> vto, kp, lambda;
    for (const CurveInput& in : inputs) {
        if (in.measurement == "nmos-transfer" && !vto) {
            const auto vth = extracted(in, "vth");
            const auto k = extracted(in, "k");
            if (vth && k && *k > 0) {
                vto = *vth / MILLI;
                kp = *k / MILLI;
            }
        }
        if (in.measurement == "nmos-output") {
            if (const auto l = extracted(in, "lambda"); l && !lambda) {
                lambda = *l;
            }
            if (!vto) {
                const auto ron = extracted(in, "ron");
                const double sat = extracted(in, "saturation_current").value_or(largest(in.curve.y)) / MILLI;
                // Level 1: Ron = 1 / (KP Vov) at Vds = 0, Id = KP/2 Vov^2 in saturation.
                const double vov = ron && *ron > 0 ? 2.0 * sat * *ron : 0.5;
                if (vov > 0 && sat > 0) {
                    vto = gate_volts(*in.gate_mv) - vov;
                    kp = 2.0 * sat / (vov * vov);
                }
            }
        }
    }
    if (!vto || !kp) {
        // The gate voltage at which the transfer curve leaves zero, and the square law through its top.
        const measure::Curve& c = problem.curves.front().points;
        const double top = largest(c.y);
        vto = 1.0;
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            if (c.y[i] > 0.02 * top) {
                vto = c.x[i] / MILLI;
                break;
            }
        }
        const double vov = std::max(largest(c.x) / MILLI - *vto, 0.1);
        kp = std::max(2.0 * top / MILLI / (vov * vov), 1e-6);
    }
    const double l = std::clamp(lambda.value_or(0.01), 0.0, 1.0);
    problem.params = {{Role::vto, 0, {*vto, -5.0, 5.0, 1.0}},
                      {Role::ln_kp, 0, {std::log(*kp), std::log(1e-9), std::log(1e3), 1.0}},
                      {Role::lambda, 0, {l > 0 ? l : 0.01, 0.0, 2.0, 0.01}}};
}

void npn_start(Problem& problem, const std::vector<CurveInput>& inputs) {
    std::optional<double> bf;
    double inv_vaf = 0.01;
    bool transfer = false;
    for (const CurveInput& in : inputs) {
        if (in.measurement == "npn-transfer") {
            transfer = true;
            if (!bf) {
                bf = extracted(in, "gain");
            }
        } else if (const auto va = extracted(in, "early_voltage"); va && *va > 0) {
            inv_vaf = 1.0 / *va;
        }
    }
    if (transfer && !(bf && *bf > 0)) {
        // The median gain over the middle of the first transfer curve.
        std::vector<double> gains;
        for (const Prepared& p : problem.curves) {
            if (p.wiring.circuit != Circuit::npn_transfer) {
                continue;
            }
            const double xs = largest(p.points.x), ys = largest(p.points.y);
            for (std::size_t i = 0; i < p.points.x.size(); ++i) {
                if (p.points.x[i] > 0.1 * xs && p.points.y[i] < 0.8 * ys) {
                    gains.push_back(p.points.y[i] / p.points.x[i]);
                }
            }
        }
        std::sort(gains.begin(), gains.end());
        bf = gains.empty() ? 100.0 : gains[gains.size() / 2];
    }
    const NpnCard defaults;
    const double beta = transfer ? std::clamp(*bf, 1.0, 1e4) : defaults.bf;
    problem.params = {{Role::ln_npn_is, 0, {std::log(defaults.is), std::log(1e-40), 0.0, 1.0}, false},
                      {Role::ln_bf, 0, {std::log(beta), std::log(0.1), std::log(1e5), 1.0}, transfer},
                      {Role::inv_vaf, 0, {std::clamp(inv_vaf, 1e-4, 1.0), 0.0, 10.0, 0.01}}};
    for (std::size_t c = 0; c < problem.curves.size(); ++c) {
        const Prepared& p = problem.curves[c];
        if (p.wiring.circuit != Circuit::npn_output) {
            continue;
        }
        // The drive that gives the plateau's collector current: Ic = IS exp(Vbe/Vt), Ib = Ic/BF.
        const double ic = std::max(largest(p.points.y) / MILLI, 1e-7);
        const double vbe = THERMAL_VOLTAGE * std::log(ic / defaults.is);
        const double drive = vbe + ic / beta * p.wiring.base_ohms;
        problem.params.push_back({Role::drive, c, {std::clamp(drive, 0.0, 3.3), 0.0, 3.3, 1.0}});
    }
}

// ---------------------------------------------------------------------------------------------
// Checking the input.

bool usable_ohms(double ohms) {
    return std::isfinite(ohms) && ohms > 0;
}

std::string curve_name(const CurveInput& in) {
    return "curve " + std::to_string(in.number) + " (" + in.measurement + ")";
}

Device device_of(Circuit c) {
    switch (c) {
    case Circuit::va:
        return Device::diode;
    case Circuit::npn_transfer:
    case Circuit::npn_output:
        return Device::npn;
    case Circuit::nmos_transfer:
    case Circuit::nmos_output:
        return Device::nmos;
    }
    return Device::none;
}

// The problem for the curves, or why there is none.
std::string prepare(const std::vector<CurveInput>& inputs, Problem& problem, Model& model) {
    if (inputs.empty()) {
        return "no curves to fit";
    }
    for (const CurveInput& in : inputs) {
        const auto circuit = detail::circuit_of(in.measurement);
        if (!circuit) {
            return curve_name(in) + ": this measurement has no model card";
        }
        const Device device = device_of(*circuit);
        if (problem.device != Device::none && device != problem.device) {
            return "the curves are of different kinds of part; a card is fitted to curves of one part";
        }
        problem.device = device;
        if (!usable_ohms(in.sense_ohms)) {
            return curve_name(in) + ": the resistor its current was measured through is not known";
        }
        if (device == Device::npn && !usable_ohms(in.base_ohms)) {
            return curve_name(in) + ": the base resistor is not known";
        }
        if (*circuit == Circuit::nmos_output && !in.gate_mv) {
            return curve_name(in) + ": the gate voltage is not known";
        }
        CurveFit fit;
        fit.input = in;
        fit.input.curve = {};
        Prepared p;
        p.wiring = {*circuit, in.sense_ohms, in.base_ohms, in.gate_mv ? gate_volts(*in.gate_mv) : 0.0, 0.0};
        for (std::size_t i = 0; i < in.curve.x.size() && i < in.curve.y.size(); ++i) {
            if (std::isfinite(in.curve.x[i]) && std::isfinite(in.curve.y[i])) {
                p.points.x.push_back(in.curve.x[i]);
                p.points.y.push_back(in.curve.y[i]);
            }
        }
        if (p.points.x.size() < MIN_POINTS) {
            return curve_name(in) + " has too few points to fit";
        }
        fit.input.curve = p.points;
        if (device == Device::npn) {
            measure::Curve active;
            for (std::size_t i = 0; i < p.points.x.size(); ++i) {
                const double vce = *circuit == Circuit::npn_output
                                       ? p.points.x[i]
                                       : detail::RAIL_VOLTS * MILLI - p.points.y[i] * in.sense_ohms;
                if (vce >= ACTIVE_VCE_MV) {
                    active.x.push_back(p.points.x[i]);
                    active.y.push_back(p.points.y[i]);
                }
            }
            if (active.x.size() < MIN_POINTS) {
                return curve_name(in) +
                       " has too few points with the transistor active (Vce of 0.4 V or more)";
            }
            p.points = std::move(active);
        }
        const bool x_current = *circuit == Circuit::npn_transfer;
        p.sigma_x = analysis::detail::reading_sigma(x_current ? in.base_ohms : 0.0);
        p.sigma_y = analysis::detail::reading_sigma(in.sense_ohms);
        problem.curves.push_back(std::move(p));
        model.curves.push_back(std::move(fit));
    }
    return {};
}

// VA curves: a diode card when every curve is a diode; the resistances when every one is linear.
std::string sort_two_terminal(Problem& problem, Model& model) {
    std::size_t linear = 0;
    for (CurveFit& c : model.curves) {
        const auto ps = analysis::extract_parameters(c.input.curve, {"va", 1, 1, c.input.sense_ohms});
        const std::string kind = ps.empty() ? "none" : ps.front().model;
        if (kind == "none") {
            return curve_name(c.input) + ": neither a line nor a diode fits it";
        }
        if (kind == "linear") {
            c.resistance = ps.front();
            c.resistance->curve = c.input.number;
            ++linear;
        }
    }
    if (linear == model.curves.size()) {
        problem.device = Device::none;
        return {};
    }
    if (linear > 0) {
        return "some curves are linear and some a diode: fit them apart";
    }
    return {};
}

ModelValue fitted_value(std::string name, std::string unit, double value, double uncertainty) {
    ModelValue v{std::move(name), std::move(unit), value, uncertainty, true, {}};
    if (!(uncertainty < std::fabs(value))) {
        v.note = "poorly determined by these curves";
    }
    return v;
}

ModelValue default_value(std::string name, std::string unit, double value, std::string note) {
    return {std::move(name), std::move(unit), value, 0.0, false, std::move(note)};
}

} // namespace

Model fit_model(const std::vector<CurveInput>& inputs) {
    Model model;
    Problem problem;
    if (std::string why = prepare(inputs, problem, model); !why.empty()) {
        return {Device::none, std::move(why), {}, {}, {}, 0};
    }
    if (problem.device == Device::diode) {
        if (std::string why = sort_two_terminal(problem, model); !why.empty()) {
            return {Device::none, std::move(why), {}, {}, {}, 0};
        }
        if (problem.device == Device::none) {
            return model;
        }
        diode_start(problem, inputs);
    } else if (problem.device == Device::nmos) {
        nmos_start(problem, inputs);
    } else {
        npn_start(problem, inputs);
    }

    // A value the curves push to its bound of zero (no series resistance, no channel-length
    // modulation, no Early effect) is left at that bound, which is SPICE's default, and the
    // others are fitted again without it.
    Solution s = solve(problem);
    bool fixed = false;
    for (std::size_t k = 0; k < problem.params.size(); ++k) {
        Param& p = problem.params[k];
        const bool zero_bound = p.role == Role::rs || p.role == Role::lambda || p.role == Role::inv_vaf;
        if (p.free && zero_bound && s.values[k] <= p.bounded.lo) {
            p.free = false;
            p.bounded.value = p.bounded.lo;
            fixed = true;
        } else {
            p.bounded.value = s.values[k];
        }
    }
    if (fixed) {
        s = solve(problem);
    }

    const std::size_t free_count = s.free.size();
    const std::size_t n = s.fit.count;
    if (n <= free_count || (free_count > 0 && s.fit.covariance.empty())) {
        return {Device::none, "the curves do not determine the card", {}, {}, {}, 0};
    }
    model.device = problem.device;
    model.birge = std::sqrt(s.fit.chi2 / static_cast<double>(n - free_count));

    // Each free parameter's uncertainty (about 95 %) in its fitting form: the fit's own, widened
    // where the card does not follow the points as closely as they scatter, and the systematic
    // shifts added in quadrature.
    std::vector<std::vector<double>> systematic = offset_shifts(problem, s);
    if (problem.device == Device::npn) {
        // IS is not determined, yet it sets Vbe and so Vbc in the Early factor 1 - Vbc/VAF: BF and
        // VAF are what they are for the default IS. A part's IS may lie up to four decades above
        // it (1e-12 A: medium-power transistors); the shift of the fit across that range is one
        // more systematic term.
        Problem varied = problem;
        for (std::size_t k = 0; k < varied.params.size(); ++k) {
            varied.params[k].bounded.value = s.values[k];
            if (varied.params[k].role == Role::ln_npn_is) {
                varied.params[k].bounded.value = std::log(NPN_IS_HIGHEST);
            }
        }
        const Solution other = solve(varied);
        std::vector<double> shift;
        for (std::size_t k : s.free) {
            shift.push_back(other.values[k] - s.values[k]);
        }
        systematic.push_back(std::move(shift));
    }
    const double widen = std::max(1.0, model.birge);
    std::vector<double> u95(problem.params.size(), 0.0);
    for (std::size_t f = 0; f < free_count; ++f) {
        double sum = std::pow(COVERAGE * widen, 2) * std::max(s.fit.covariance[f][f], 0.0);
        for (const std::vector<double>& shift : systematic) {
            sum += shift[f] * shift[f];
        }
        u95[s.free[f]] = std::sqrt(sum);
    }
    for (std::size_t k = 0; k < s.values.size(); ++k) {
        if (!std::isfinite(s.values[k]) || !std::isfinite(u95[k])) {
            return {Device::none, "the fit did not settle on a card", {}, {}, {}, 0};
        }
    }
    auto at = [&](Role role) {
        for (std::size_t k = 0; k < problem.params.size(); ++k) {
            if (problem.params[k].role == role) {
                return k;
            }
        }
        return std::size_t{0};
    };
    // A value from its fitting form: logarithmic, inverse or as it is.
    auto linear = [&](std::string name, std::string unit, Role role) {
        const std::size_t k = at(role);
        return fitted_value(std::move(name), std::move(unit), s.values[k], u95[k]);
    };
    auto logarithmic = [&](std::string name, std::string unit, Role role) {
        const std::size_t k = at(role);
        const double v = std::exp(s.values[k]);
        return fitted_value(std::move(name), std::move(unit), v, v * u95[k]);
    };
    auto is_free = [&](Role role) { return problem.params[at(role)].free; };
    const std::string unresolved = "not resolved by these curves (the fit puts it at zero)";

    switch (problem.device) {
    case Device::diode:
        model.values.push_back(logarithmic("IS", "A", Role::ln_is));
        model.values.push_back(linear("N", "", Role::n));
        model.values.push_back(is_free(Role::rs) ? linear("RS", "ohm", Role::rs)
                                                 : default_value("RS", "ohm", 0.0, unresolved));
        break;
    case Device::nmos:
        model.values.push_back(linear("VTO", "V", Role::vto));
        model.values.push_back(logarithmic("KP", "A/V^2", Role::ln_kp));
        model.values.push_back(is_free(Role::lambda) ? linear("LAMBDA", "1/V", Role::lambda)
                                                     : default_value("LAMBDA", "1/V", 0.0, unresolved));
        break;
    case Device::npn: {
        const NpnCard defaults;
        model.values.push_back(default_value(
            "IS", "A", defaults.is,
            "not determined: the curves hold currents and Vce only, never the base-emitter voltage"));
        if (is_free(Role::ln_bf)) {
            model.values.push_back(logarithmic("BF", "", Role::ln_bf));
        } else {
            model.values.push_back(default_value("BF", "", defaults.bf,
                                                 "not determined: an output curve does not record its base "
                                                 "current; a transfer curve gives it"));
        }
        const std::size_t k = at(Role::inv_vaf);
        const double inv = s.values[k];
        if (is_free(Role::inv_vaf) && inv > 0) {
            const double u = u95[k];
            ModelValue v = fitted_value("VAF", "V", 1.0 / inv, u / (inv * inv));
            if (u >= inv) {
                v.note = "poorly determined by these curves: anything above " +
                         analysis::detail::number(1.0 / (inv + u)) + " V fits";
            }
            model.values.push_back(v);
        } else {
            model.values.push_back(default_value("VAF", "V", std::numeric_limits<double>::infinity(),
                                                 unresolved + ": left out, infinite"));
        }
        for (std::size_t j = 0; j < problem.params.size(); ++j) {
            if (problem.params[j].role == Role::drive) {
                model.curves[problem.params[j].curve].base_drive_mv = s.values[j] * MILLI;
            }
        }
        break;
    }
    case Device::none:
        break;
    }

    // How the card, simulated in each board circuit, lies against the measured points.
    double sum_sq = 0, worst = 0;
    std::size_t count = 0;
    for (std::size_t c = 0; c < model.curves.size(); ++c) {
        CurveFit& fit = model.curves[c];
        fit.quality = fit_quality(fit.input.curve, simulate(model, c));
        worst = std::max(worst, fit.quality.max_percent);
        sum_sq += fit.quality.rms_percent * fit.quality.rms_percent * static_cast<double>(fit.quality.points);
        count += fit.quality.points;
    }
    model.quality = {worst, count ? std::sqrt(sum_sq / static_cast<double>(count)) : 0.0, count};
    return model;
}

} // namespace spice
