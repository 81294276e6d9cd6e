/*
 * Replays a fitted model as a curve and scores how closely a measured curve follows it. simulate
 * rebuilds the Part from the model's named values, restores the circuit of the chosen curve and
 * sweeps DAC 0 through a Board. fit_quality takes two curves, scales both by the measured one's
 * full scale and finds each measured point's distance to the line through the simulated points, so
 * the two need not share x values.
 */
#include "spice/model.h"

#include "spice/circuits.h"
#include "spice/problem.h"

#include <algorithm>
#include <cmath>

namespace spice {
namespace {

constexpr double MILLI = 1e3;

// The last branch for each device takes every name not tested before it: a diode value that is
// neither IS nor N lands in rs. A further named value therefore needs a test of its own.
detail::Part part_of(const Model& model) {
    detail::Part part;
    for (const ModelValue& v : model.values) {
        if (model.device == Device::diode) {
            (v.name == "IS" ? part.diode.is : v.name == "N" ? part.diode.n : part.diode.rs) = v.value;
        } else if (model.device == Device::npn) {
            if (v.name == "IS") {
                part.npn.is = v.value;
            } else if (v.name == "BF") {
                part.npn.bf = v.value;
            } else if (v.name == "IKF") {
                // The Part holds the reciprocal, so an infinite knee current becomes 0, and 0.5
                // becomes 2.
                part.npn.inv_ikf = std::isfinite(v.value) ? 1.0 / v.value : 0.0;
            } else {
                part.npn.inv_vaf = std::isfinite(v.value) ? 1.0 / v.value : 0.0;
            }
        } else if (model.device == Device::nmos) {
            (v.name == "VTO" ? part.nmos.vto : v.name == "KP" ? part.nmos.kp : part.nmos.lambda) = v.value;
        }
    }
    return part;
}

// The largest magnitude on one axis; 1 where the curve has none, so a flat curve still compares.
double full_scale(const std::vector<double>& values) {
    double m = 0;
    for (double v : values) {
        if (std::isfinite(v)) {
            m = std::max(m, std::fabs(v));
        }
    }
    return m > 0 ? m : 1.0;
}

// Squared distance of (px, py) from the segment a-b.
double segment_distance_sq(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double length_sq = dx * dx + dy * dy;
    double t = length_sq > 0 ? ((px - ax) * dx + (py - ay) * dy) / length_sq : 0.0;
    // Keeps the nearest point on the segment: for (2, 1) against (0, 0)-(1, 0), t falls from 2 to
    // 1 and the squared distance is 2.
    t = std::clamp(t, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

} // namespace

measure::Curve simulate(const Model& model, std::size_t index, int from_mv, int to_mv, int step_mv) {
    measure::Curve out;
    // A step of zero would keep the sweep below from ending; such requests get an empty curve.
    if (model.device == Device::none || index >= model.curves.size() || step_mv <= 0) {
        return out;
    }
    const CurveFit& fit = model.curves[index];
    const auto circuit = detail::circuit_of(fit.input.measurement);
    if (!circuit) {
        return out;
    }
    detail::Wiring wiring{*circuit, fit.input.sense_ohms, fit.input.base_ohms,
                          fit.base_drive_mv.value_or(0.0) / MILLI};
    // A gate set-point replaces the base drive, as both come from DAC 1, and goes through the
    // converter's code to give the voltage really applied.
    if (fit.input.gate_mv) {
        wiring.dac1_volts = detail::dac_volts(*fit.input.gate_mv);
    }
    detail::Board board(part_of(model), wiring);
    // to_mv is reached only if the steps land on it: 0 to 1000 by 300 ends at 900.
    for (int mv = from_mv; mv <= to_mv; mv += step_mv) {
        const auto [x, y] = board.at_dac0(mv / MILLI);
        out.x.push_back(x);
        out.y.push_back(y);
    }
    return out;
}

FitQuality fit_quality(const measure::Curve& measured, const measure::Curve& simulated) {
    FitQuality q;
    const std::size_t sim_points = std::min(simulated.x.size(), simulated.y.size());
    if (sim_points == 0) {
        return q;
    }
    const double fx = full_scale(measured.x), fy = full_scale(measured.y);
    std::vector<double> sx(sim_points), sy(sim_points);
    for (std::size_t j = 0; j < sim_points; ++j) {
        sx[j] = simulated.x[j] / fx;
        sy[j] = simulated.y[j] / fy;
    }
    double worst = 0, sum_sq = 0;
    for (std::size_t i = 0; i < measured.x.size() && i < measured.y.size(); ++i) {
        const double px = measured.x[i] / fx, py = measured.y[i] / fy;
        if (!std::isfinite(px) || !std::isfinite(py)) {
            continue;
        }
        // Starting from the first point covers a simulation of a single point, where no segment
        // exists.
        double best = (px - sx[0]) * (px - sx[0]) + (py - sy[0]) * (py - sy[0]);
        for (std::size_t j = 1; j < sim_points; ++j) {
            best = std::min(best, segment_distance_sq(px, py, sx[j - 1], sy[j - 1], sx[j], sy[j]));
        }
        worst = std::max(worst, best);
        sum_sq += best;
        ++q.points;
    }
    // Squared distances of 0.0001 and 0 give a maximum of 1 % and an RMS of about 0.71 %.
    if (q.points > 0) {
        q.max_percent = 100.0 * std::sqrt(worst);
        q.rms_percent = 100.0 * std::sqrt(sum_sq / static_cast<double>(q.points));
    }
    return q;
}

} // namespace spice
