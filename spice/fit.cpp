#include "spice/model.h"

#include "analysis/fit.h"
#include "measure/channels.h"
#include "measure/conversions.h"
#include "spice/problem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

namespace spice {
namespace {

using detail::Circuit;
using detail::Param;
using detail::Prepared;
using detail::Problem;
using detail::Role;
using detail::Solution;

constexpr double COVERAGE = analysis::detail::COVERAGE;
constexpr double MILLI = 1e3;
// Fewer points than this cannot show a curve's shape.
constexpr std::size_t MIN_POINTS = 5;
// An NPN card is fitted where the transistor is active. Saturated, its curves are governed by
// the reverse gain BR, which the card leaves at SPICE's default; those points would bend BF and
// VAF toward a compromise. Above 0.4 V of Vce the collector junction's forward current is below
// exp(-0.4 V / Vt) ~ 2e-7 of the emitter junction's, too little to show at any gain.
constexpr double ACTIVE_VCE_MV = 400.0;
// The largest saturation current an NPN card's values are checked against (see fit_model).
constexpr double NPN_IS_HIGHEST = 1e-12;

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
        p.wiring = {*circuit, in.sense_ohms, in.base_ohms, in.gate_mv ? detail::dac_volts(*in.gate_mv) : 0.0};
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
                                       : numerics::RAIL_VOLTS * MILLI - p.points.y[i] * in.sense_ohms;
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
        // One converter code on each of the two readings an axis is formed from.
        p.sigma_x = analysis::detail::Axis{x_current ? in.base_ohms : 0.0, 2}.floor();
        p.sigma_y = analysis::detail::Axis{in.sense_ohms, 2}.floor();
        problem.curves.push_back(std::move(p));
        model.curves.push_back(std::move(fit));
    }
    return {};
}

// Diode curves one card cannot describe together: two curves whose forward voltages at 1 mA lie
// further apart than their uncertainties and a part's own spread allow (a diode and an LED).
struct Forward {
    const CurveInput* input;
    double mv, u;
};

std::string refuse_other_parts(const std::vector<Forward>& forwards) {
    for (std::size_t i = 0; i < forwards.size(); ++i) {
        for (std::size_t j = i + 1; j < forwards.size(); ++j) {
            const Forward& a = forwards[i];
            const Forward& b = forwards[j];
            const double gap = std::fabs(a.mv - b.mv);
            if (gap > 2 * (a.u + b.u) && gap > 0.05 * std::max(a.mv, b.mv)) {
                return "curves of different parts: " + curve_name(*a.input) + " is at " +
                       analysis::detail::fixed(a.mv, 0) + " mV at 1 mA, " + curve_name(*b.input) + " at " +
                       analysis::detail::fixed(b.mv, 0) +
                       " mV; one card cannot describe both: fit them apart";
            }
        }
    }
    return {};
}

// VA curves: a diode card when every curve is a diode; the resistances when every one is linear.
std::string sort_two_terminal(Problem& problem, Model& model) {
    std::size_t linear = 0;
    std::vector<Forward> forwards;
    for (CurveFit& c : model.curves) {
        // Each curve's analysis takes its time on a long curve: a stop is looked at between them.
        if (problem.stop.stop_requested()) {
            throw detail::FitStopped{};
        }
        const auto ps = analysis::extract_parameters(c.input.curve, {"va", 1, 1, c.input.sense_ohms});
        const std::string kind = ps.empty() ? "none" : ps.front().model;
        if (kind == "none") {
            return curve_name(c.input) + ": " +
                   (ps.empty() || ps.front().note.empty() ? "neither a line nor a diode fits it"
                                                          : ps.front().note);
        }
        if (kind == "linear") {
            c.resistance = ps.front();
            c.resistance->curve = c.input.number;
            ++linear;
        }
        for (const analysis::Parameter& p : ps) {
            if (p.name == "vf_1mA" && p.value && std::isfinite(*p.value)) {
                forwards.push_back({&c.input, *p.value, p.uncertainty});
            }
        }
    }
    if (linear == model.curves.size()) {
        problem.device = Device::none;
        return {};
    }
    if (linear > 0) {
        return "some curves are linear and some a diode: fit them apart";
    }
    return refuse_other_parts(forwards);
}

// IS of an NPN card from the transfer curves' own readings: the base voltage each point kept (DAC 0
// drives the base through the base resistor; the emitter is at ground), against the collector
// current there, where the transistor is active and the current lies clear of the converters'
// step. The card's collector current is IS exp(Vbe / Vt) (1 - Vbc / VAF) with NF at 1, bent at
// high current by the knee to Ic (1 + Ic/IKF) = IS exp(Vbe / Vt) (1 - Vbc / VAF), so each such
// point gives ln IS; their weighted mean is the value. Its uncertainty: the mean's own,
// widened by the scatter, one converter step of offset on the base voltage, and, where the points'
// slope says NF is not 1, half the spread of ln IS over the range (the card cannot follow it).
struct FittedIs {
    double value = 0, uncertainty = 0; // A, about 95 %
    std::size_t points = 0;
    double nf = 1, nf_u = 0; // the slope's own emission coefficient
};

std::optional<FittedIs> is_from_base_voltages(const std::vector<CurveInput>& inputs, double inv_vaf,
                                              double inv_ikf) {
    const double vt = numerics::thermal_voltage(numerics::NOMINAL_KELVIN);
    const double step_v = measure::code_to_mv(1) / MILLI;
    std::vector<double> vbe, ln_is, var;
    for (const CurveInput& in : inputs) {
        const measure::Readings& r = in.curve.readings;
        if (in.measurement != "npn-transfer" || r.points() != in.curve.x.size()) {
            continue;
        }
        const auto base = std::find(r.channels.begin(), r.channels.end(), measure::ADC_CH1);
        if (base == r.channels.end()) {
            continue;
        }
        const std::size_t k = static_cast<std::size_t>(base - r.channels.begin());
        const double step_ma = measure::code_to_mv(1) / in.sense_ohms;
        for (std::size_t i = 0; i < r.points(); ++i) {
            const double ic_ma = in.curve.y[i];
            const double v = measure::code_to_mv(r.point(i)[k]) / MILLI;
            const double vce = numerics::RAIL_VOLTS - ic_ma * in.sense_ohms / MILLI;
            if (!(std::isfinite(ic_ma) && ic_ma > 20 * step_ma) || vce * MILLI < ACTIVE_VCE_MV) {
                continue;
            }
            const double early = 1 - (v - vce) * inv_vaf;
            if (!(early > 0)) {
                continue;
            }
            vbe.push_back(v);
            const double transported = ic_ma / MILLI / early;
            ln_is.push_back(std::log(transported * (1 + inv_ikf * transported)) - v / vt);
            var.push_back(std::pow(2 * step_ma / ic_ma, 2) + std::pow(step_v / vt, 2));
        }
    }
    if (vbe.size() < MIN_POINTS) {
        return std::nullopt;
    }
    double sw = 0, sm = 0;
    for (std::size_t i = 0; i < vbe.size(); ++i) {
        sw += 1 / var[i];
        sm += ln_is[i] / var[i];
    }
    const double mean = sm / sw;
    double chi2 = 0, lo = mean, hi = mean;
    for (std::size_t i = 0; i < vbe.size(); ++i) {
        chi2 += std::pow(ln_is[i] - mean, 2) / var[i];
        lo = std::min(lo, ln_is[i]);
        hi = std::max(hi, ln_is[i]);
    }
    const double birge = std::sqrt(chi2 / static_cast<double>(vbe.size() - 1));
    // The slope of ln Ic against Vbe: 1 / (NF Vt), a straight line through the same points.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < vbe.size(); ++i) {
        const double y = ln_is[i] + vbe[i] / vt;
        sx += vbe[i] / var[i];
        sy += y / var[i];
        sxx += vbe[i] * vbe[i] / var[i];
        sxy += vbe[i] * y / var[i];
    }
    const double det = sw * sxx - sx * sx;
    FittedIs f;
    f.points = vbe.size();
    double u_ln = std::hypot(COVERAGE * std::max(1.0, birge) / std::sqrt(sw), step_v / vt);
    if (det > 0) {
        const double slope = (sw * sxy - sx * sy) / det;
        const double slope_u = COVERAGE * std::max(1.0, birge) * std::sqrt(sw / det);
        if (slope > 0) {
            f.nf = 1 / (slope * vt);
            f.nf_u = f.nf * slope_u / slope;
        }
        if (!(std::fabs(f.nf - 1) <= f.nf_u)) {
            u_ln = std::hypot(u_ln, (hi - lo) / 2);
        }
    }
    f.value = std::exp(mean);
    f.uncertainty = f.value * u_ln;
    if (!std::isfinite(f.value) || !std::isfinite(f.uncertainty)) {
        return std::nullopt;
    }
    return f;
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

// A diode's card from what the analysis reads off its VA curves. The analysis fits the card's own
// equation, V = n Vt ln(I / Is + 1) + I Rs, as V against I with errors in both readings (they
// share A1), over the points whose current stands out of the noise; its intervals hold on the
// curves ngspice makes of known cards at every noise the converters show, which the card's own
// least squares in the circuit (as I against V, the points weighed by the converters' step)
// did not from one step of noise on. Each value is the analysis's, with its uncertainty and the
// shift one converter step of offset on either axis causes added in quadrature; of several
// curves, their mean weighed by each curve's uncertainty in N. A series resistance below what a
// curve resolves stays at SPICE's default, 0; N and Is the analysis leaves out as within the
// noise are taken as its fit gave them, and the card says they are poorly determined. Empty
// when a curve does not give N and Is at all (two slopes): the card is then fitted in the
// circuit.
std::optional<std::vector<ModelValue>> diode_from_analysis(const std::vector<CurveInput>& inputs) {
    // The analysis states n at 300 K; the card holds N at its nominal temperature, for the same
    // n Vt.
    const double to_card =
        analysis::detail::THERMAL_MV / (numerics::thermal_voltage(numerics::NOMINAL_KELVIN) * MILLI);
    struct Read {
        double ln_is, n, rs;
        double u_ln_is, u_n, u_rs;
    };
    std::vector<Read> reads;
    for (const CurveInput& in : inputs) {
        const analysis::CurveContext context{"va", 1, 1, in.sense_ohms};
        const auto values = [&](const measure::Curve& c) -> std::optional<Read> {
            const auto ps = analysis::extract_parameters(c, context);
            // A value, or one left out as within the noise (N and Is of a curve whose noise
            // hides Is: the card says how poorly they are determined).
            const auto find = [&](const char* name,
                                  bool withheld) -> std::optional<analysis::Parameter::Withheld> {
                for (const analysis::Parameter& p : ps) {
                    if (p.name != name) {
                        continue;
                    }
                    if (p.value && std::isfinite(*p.value) && std::isfinite(p.uncertainty)) {
                        return analysis::Parameter::Withheld{*p.value, p.uncertainty};
                    }
                    if (withheld && p.within_noise) {
                        return p.within_noise;
                    }
                }
                return std::nullopt;
            };
            const auto n = find("ideality", true);
            const auto is = find("saturation_current", true);
            const auto rs = find("series_resistance", false);
            if (!n || !is || !(is->value > 0) || (rs && !(rs->value >= 0))) {
                return std::nullopt;
            }
            // A series resistance below what the curve resolves is left at 0 (NaN marks it).
            return Read{std::log(is->value),      n->value * to_card,
                        rs ? rs->value : NAN,     std::log1p(is->uncertainty / is->value),
                        n->uncertainty * to_card, rs ? rs->uncertainty : NAN};
        };
        auto read = values(in.curve);
        if (!read) {
            return std::nullopt;
        }
        const double x_step = analysis::detail::Axis{0.0, 2}.code();
        const double y_step = analysis::detail::Axis{in.sense_ohms, 1}.code();
        for (const auto& [dx, dy] : {std::pair{x_step, 0.0}, std::pair{0.0, y_step}}) {
            measure::Curve shifted;
            shifted.x = in.curve.x;
            shifted.y = in.curve.y;
            for (double& x : shifted.x) {
                x += dx;
            }
            for (double& y : shifted.y) {
                y += dy;
            }
            const auto moved = values(shifted);
            if (!moved) {
                return std::nullopt;
            }
            read->u_ln_is = std::hypot(read->u_ln_is, moved->ln_is - read->ln_is);
            read->u_n = std::hypot(read->u_n, moved->n - read->n);
            read->u_rs = std::hypot(read->u_rs, moved->rs - read->rs);
            if (std::isfinite(read->rs) != std::isfinite(moved->rs)) {
                read->rs = read->u_rs = NAN; // resolved only with the offset: not resolved
            }
        }
        reads.push_back(*read);
    }
    // The series resistance over the curves that resolve it.
    double sw = 0, sw_rs = 0;
    Read mean{};
    for (const Read& r : reads) {
        const double w = 1.0 / (r.u_n * r.u_n);
        sw += w;
        mean.ln_is += w * r.ln_is;
        mean.n += w * r.n;
        mean.u_ln_is += std::pow(w * r.u_ln_is, 2);
        mean.u_n += std::pow(w * r.u_n, 2);
        if (std::isfinite(r.rs)) {
            sw_rs += w;
            mean.rs += w * r.rs;
            mean.u_rs += std::pow(w * r.u_rs, 2);
        }
    }
    if (!(sw > 0) || !std::isfinite(sw)) {
        return std::nullopt;
    }
    const double is = std::exp(mean.ln_is / sw);
    std::vector<ModelValue> out;
    out.push_back(fitted_value("IS", "A", is, is * std::expm1(std::sqrt(mean.u_ln_is) / sw)));
    out.push_back(fitted_value("N", "", mean.n / sw, std::sqrt(mean.u_n) / sw));
    if (sw_rs > 0) {
        out.push_back(fitted_value("RS", "ohm", mean.rs / sw_rs, std::sqrt(mean.u_rs) / sw_rs));
    } else {
        out.push_back(default_value("RS", "ohm", 0.0,
                                    "not resolved by these curves (below what their high-current points "
                                    "resolve)"));
    }
    return out;
}

} // namespace

Device card_device(std::string_view measurement) {
    const auto circuit = detail::circuit_of(measurement);
    return circuit ? device_of(*circuit) : Device::none;
}

namespace {

// Where the problem holds the card value of `role` (the first, 0, when it holds none).
std::size_t index_of(const Problem& problem, Role role) {
    for (std::size_t k = 0; k < problem.params.size(); ++k) {
        if (problem.params[k].role == role) {
            return k;
        }
    }
    return 0;
}

Model with_quality(Model model);

Model fitted_model(const std::vector<CurveInput>& inputs, const std::stop_token& stop) {
    const auto param = [](Problem& problem, Role role) -> Param& {
        return *std::find_if(problem.params.begin(), problem.params.end(),
                             [role](const Param& p) { return p.role == role; });
    };
    // NPN: which curves determine which value (see npn_sources below).
    std::optional<FittedIs> npn_is;
    std::optional<ModelValue> npn_vaf;
    bool npn_transfer = false, npn_readings = false;
    Model model;
    Problem problem;
    problem.stop = stop;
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
        if (auto values = diode_from_analysis(inputs)) {
            model.device = Device::diode;
            model.values = std::move(*values);
            return with_quality(std::move(model));
        }
        diode_start(problem, inputs);
    } else if (problem.device == Device::nmos) {
        nmos_start(problem, inputs);
    } else {
        npn_start(problem, inputs);
        // Each value from the curves that determine it. VAF: only output curves sweep Vce at a
        // held base; along a transfer curve Vce moves with Ic alone, so the Early effect there
        // cannot be told from a gain that changes with current (fitted to both, it took up that
        // change: 17.7 V for a 74 V part). With output curves it is fitted to them alone and then
        // held; without, it stays at SPICE's default. IS: from the base voltages the transfer
        // curves' readings kept. BF: from the transfer curves, the others held.
        bool output = false;
        std::vector<CurveInput> outputs;
        for (const CurveInput& in : inputs) {
            if (in.measurement == "npn-transfer") {
                npn_transfer = true;
                npn_readings = npn_readings || !in.curve.readings.empty();
            } else {
                output = true;
                outputs.push_back(in);
            }
        }
        Param& vaf = param(problem, Role::inv_vaf);
        if (npn_transfer && output) {
            Model alone = fitted_model(outputs, stop);
            if (!alone.error.empty() || alone.device != Device::npn) {
                return {Device::none, alone.error.empty() ? "the output curves give no card" : alone.error,
                        {},           {},
                        {},           0};
            }
            for (const ModelValue& v : alone.values) {
                if (v.name == "VAF") {
                    npn_vaf = v;
                }
            }
            vaf.free = false;
            vaf.bounded.value = npn_vaf->fitted ? 1.0 / npn_vaf->value : 0.0;
            npn_vaf->note = "from the output curves alone; the transfer curves do not determine it" +
                            (npn_vaf->note.empty() ? std::string() : "; " + npn_vaf->note);
        } else if (npn_transfer) {
            vaf.free = false;
            vaf.bounded.value = 0.0;
        }
        if (npn_transfer) {
            npn_is = is_from_base_voltages(inputs, vaf.bounded.value, 0.0);
            if (npn_is) {
                param(problem, Role::ln_npn_is).bounded.value = std::log(npn_is->value);
            }
        }
    }

    // A value the curves push to its bound of zero (no series resistance, no channel-length
    // modulation, no Early effect) is left at that bound, which is SPICE's default, and the
    // others are fitted again without it.
    Solution s = solve(problem);
    bool fixed = false;
    for (std::size_t k = 0; k < problem.params.size(); ++k) {
        Param& p = problem.params[k];
        const bool zero_bound = p.role == Role::rs || p.role == Role::lambda || p.role == Role::inv_vaf ||
                                p.role == Role::inv_ikf;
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
    // IS from the base voltages again, now through the knee the fit found, and the rest fitted
    // to it. Only with the Early voltage from output curves: without it the knee also takes up
    // the Early effect along the curve, which the base voltages do not show. The knee comes from
    // the gain, which recombination current at low currents lifts as the knee lowers it at high
    // ones, and a base resistance bends the base voltages the same way: how far the knee moved IS
    // joins its uncertainty.
    if (npn_is && npn_vaf && problem.params[index_of(problem, Role::inv_ikf)].free) {
        const double inv_ikf = s.values[index_of(problem, Role::inv_ikf)];
        if (auto again =
                is_from_base_voltages(inputs, param(problem, Role::inv_vaf).bounded.value, inv_ikf)) {
            const double moved = std::log(again->value / npn_is->value);
            again->uncertainty = again->value * std::hypot(again->uncertainty / again->value, moved);
            npn_is = again;
            for (std::size_t k = 0; k < problem.params.size(); ++k) {
                problem.params[k].bounded.value = s.values[k];
            }
            param(problem, Role::ln_npn_is).bounded.value = std::log(npn_is->value);
            s = solve(problem);
        }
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
        // IS sets Vbe and so Vbc in the Early factor 1 - Vbc/VAF. Not determined, BF and VAF are
        // what they are for the default IS: a part's IS may lie up to four decades above it
        // (1e-12 A: medium-power transistors), and the shift of the fit across that range is one
        // more systematic term. Fitted from the base voltages, the shift across its uncertainty is.
        Problem varied = problem;
        for (std::size_t k = 0; k < varied.params.size(); ++k) {
            varied.params[k].bounded.value = s.values[k];
            if (varied.params[k].role == Role::ln_npn_is) {
                varied.params[k].bounded.value =
                    npn_is ? std::log(npn_is->value + npn_is->uncertainty) : std::log(NPN_IS_HIGHEST);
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
    auto at = [&](Role role) { return index_of(problem, role); };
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
    // Fitted as its inverse (infinite at 0): an interval reaching 0 puts no upper limit on it.
    auto inverse = [&](std::string name, std::string unit, Role role) {
        const std::size_t k = at(role);
        const double inv = s.values[k], u = u95[k];
        ModelValue v = fitted_value(name, unit, 1.0 / inv, u / (inv * inv));
        if (u >= inv) {
            v.note = "poorly determined by these curves: anything above " +
                     analysis::detail::number(1.0 / (inv + u)) + " " + unit + " fits";
        }
        return v;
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
        const numerics::Npn defaults;
        if (npn_is) {
            ModelValue v = fitted_value("IS", "A", npn_is->value, npn_is->uncertainty);
            char words[160];
            std::snprintf(words, sizeof words, "from the base voltages of %zu transfer points, NF held at 1",
                          npn_is->points);
            v.note = words + (v.note.empty() ? std::string() : "; " + v.note);
            if (!(std::fabs(npn_is->nf - 1) <= npn_is->nf_u)) {
                v.note +=
                    "; their slope gives NF = " + analysis::value_with_uncertainty(npn_is->nf, npn_is->nf_u) +
                    ", which the card does not follow";
            }
            model.values.push_back(std::move(v));
        } else {
            model.values.push_back(default_value(
                "IS", "A", defaults.is,
                !npn_transfer  ? "not determined: output curves hold currents and Vce only, never the "
                                 "base-emitter voltage; a transfer curve's record keeps it"
                : npn_readings ? "not determined: too few transfer points with the transistor active and "
                                 "the collector current clear of the converters' step"
                               : "not determined: the file keeps no base-emitter voltages (a CSV holds "
                                 "the currents only); the record of the run keeps them"));
        }
        if (is_free(Role::ln_bf)) {
            model.values.push_back(logarithmic("BF", "", Role::ln_bf));
            if (npn_transfer && !npn_vaf) {
                model.values.back().note = "the gain at the curves' own Vce, with VAF left out; a finite VAF "
                                           "would put BF lower by its Early factor";
            }
        } else {
            model.values.push_back(default_value("BF", "", defaults.bf,
                                                 "not determined: an output curve does not record its base "
                                                 "current; a transfer curve gives it"));
        }
        const std::size_t k = at(Role::inv_vaf);
        const double inv = s.values[k];
        if (npn_vaf) {
            model.values.push_back(*npn_vaf);
        } else if (npn_transfer) {
            model.values.push_back(default_value(
                "VAF", "V", std::numeric_limits<double>::infinity(),
                "not determined: along a transfer curve Vce moves only with Ic, so the Early effect "
                "cannot be told from a gain that changes with current; output curves give it: left "
                "out, infinite"));
        } else if (is_free(Role::inv_vaf) && inv > 0) {
            model.values.push_back(inverse("VAF", "V", Role::inv_vaf));
        } else {
            model.values.push_back(default_value("VAF", "V", std::numeric_limits<double>::infinity(),
                                                 unresolved + ": left out, infinite"));
        }
        // IKF: only a transfer curve's gain against its current shows the knee.
        const double inv_ikf = s.values[at(Role::inv_ikf)];
        const double infinite = std::numeric_limits<double>::infinity();
        if (!npn_transfer) {
            model.values.push_back(default_value("IKF", "A", infinite,
                                                 "not determined: an output curve holds one base current; "
                                                 "a transfer curve's gain against its current gives it: left "
                                                 "out, infinite"));
        } else if (is_free(Role::inv_ikf) && inv_ikf > 0) {
            ModelValue v = inverse("IKF", "A", Role::inv_ikf);
            if (!npn_vaf) {
                v.note = "the fall of the gain at high current, with VAF left out: it takes up the Early "
                         "effect along the curve too" +
                         (v.note.empty() ? std::string() : "; " + v.note);
            }
            model.values.push_back(v);
        } else {
            model.values.push_back(default_value(
                "IKF", "A", infinite,
                "not resolved by these curves (the gain does not fall at high current): left out, infinite"));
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

    return with_quality(std::move(model));
}

// How the card, simulated in each board circuit, lies against the measured points.
Model with_quality(Model model) {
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

} // namespace

Model fit_model(const std::vector<CurveInput>& inputs, const std::stop_token& stop) {
    try {
        return fitted_model(inputs, stop);
    } catch (const detail::FitStopped&) {
        return {Device::none, "the fit was stopped", {}, {}, {}, 0};
    }
}

} // namespace spice
