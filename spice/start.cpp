#include "spice/problem.h"

#include "analysis/analysis.h"
#include "communication/commands.h"
#include "communication/operations.h"
#include "measure/conversions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace spice::detail {
namespace {

constexpr double MILLI = 1e3;
// The most a DAC can put out.
constexpr double DAC_VOLTS = communication::FULL_SCALE_MV / MILLI;
// The most an output curve's drive may be where BF is not known: far above any base current the
// board's converters can read behind a base resistor.
constexpr double UNBOUND_DRIVE_VOLTS = 1000.0;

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

} // namespace

double dac_volts(int millivolts) {
    return measure::code_to_mv(communication::dac_code(millivolts)) / MILLI;
}

void diode_start(Problem& problem, const std::vector<CurveInput>& inputs) {
    double n = 1.8, ln_is = NAN, rs = 0;
    for (const CurveInput& in : inputs) {
        if (problem.stop.stop_requested()) {
            throw FitStopped{};
        }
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
        ln_is = std::log(amps) - c.x[static_cast<std::size_t>(top)] / MILLI /
                                     (n * numerics::thermal_voltage(numerics::NOMINAL_KELVIN));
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
                    vto = dac_volts(*in.gate_mv) - vov;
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
    const numerics::Npn defaults;
    const double beta = transfer ? std::clamp(*bf, 1.0, 1e4) : defaults.bf;
    // The knee starts well above the largest collector current a transfer curve reaches, where it
    // hardly bends the gain; only a transfer curve's gain against its current shows it.
    double ic_max = 0;
    for (const Prepared& p : problem.curves) {
        if (p.wiring.circuit == Circuit::npn_transfer) {
            ic_max = std::max(ic_max, largest(p.points.y) / MILLI);
        }
    }
    const double inv_ikf = ic_max > 0 ? 1.0 / (20.0 * ic_max) : 1.0;
    problem.params = {
        {Role::ln_npn_is, 0, {std::log(defaults.is), std::log(1e-40), 0.0, 1.0}, false},
        {Role::ln_bf, 0, {std::log(beta), std::log(0.1), std::log(1e5), 1.0}, transfer},
        {Role::inv_vaf, 0, {std::clamp(inv_vaf, 1e-4, 1.0), 0.0, 10.0, 0.01}},
        {Role::inv_ikf, 0, {transfer ? std::clamp(inv_ikf, 0.1, 1e3) : 0.0, 0.0, 1e4, 1.0}, transfer}};
    for (std::size_t c = 0; c < problem.curves.size(); ++c) {
        const Prepared& p = problem.curves[c];
        if (p.wiring.circuit != Circuit::npn_output) {
            continue;
        }
        // The drive that gives the plateau's collector current: Ic = IS exp(Vbe/Vt), Ib = Ic/BF.
        const double ic = std::max(largest(p.points.y) / MILLI, 1e-7);
        const double vbe = numerics::thermal_voltage(numerics::NOMINAL_KELVIN) * std::log(ic / defaults.is);
        const double drive = vbe + ic / beta * p.wiring.base_ohms;
        // With BF from a transfer curve the drive is what DAC 1 held, up to its full scale. Without,
        // BF stays at its default and the drive is the one that gives the curve's base current
        // with that BF, which may lie beyond what the DAC can put out (a part of higher gain
        // behind a large base resistor).
        const double highest = transfer ? DAC_VOLTS : UNBOUND_DRIVE_VOLTS;
        problem.params.push_back({Role::drive, c, {std::clamp(drive, 0.0, highest), 0.0, highest, 1.0}});
    }
}

} // namespace spice::detail
