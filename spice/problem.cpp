/*
 * Fits the card's values to measured curves by weighted least squares, then estimates how far
 * converter offsets could move them. solve alternates two stages: point_weights derives each
 * point's sigma from the current values, and the minimiser then varies the free parameters through
 * residuals with those sigmas held fixed. Both stages turn the value vector into a Part and a
 * Wiring per curve and ask a Board for y. Residuals are laid out curve by curve, then point by
 * point, and offset_shifts walks the Jacobian's rows in that same order, so it needs the Solution
 * that solve returned for the same problem.
 */
#include "spice/problem.h"

#include "analysis/fit.h"

#include <algorithm>
#include <cmath>

namespace spice::detail {
namespace {

// Passes of the fit, each with the points' weights taken afresh from the last pass's card.
constexpr int PASSES = 4;

// With sigma_y 0.01, sigma_x 1 and a slope of 0.02, a point's sigma is hypot(0.01, 0.02), about
// 0.022, so steep stretches of a curve weigh less than flat ones.
Weights point_weights(const Problem& problem, const std::vector<double>& values) {
    const Part part = part_of(problem, values);
    Weights out;
    for (std::size_t c = 0; c < problem.curves.size(); ++c) {
        const Prepared& p = problem.curves[c];
        Board board(part, wiring_of(problem, values, c));
        std::vector<double> sigmas, slopes;
        for (double x : p.points.x) {
            double slope = (board.y_at(x + p.sigma_x) - board.y_at(x - p.sigma_x)) / (2.0 * p.sigma_x);
            // Without a finite slope the point is weighted by its y reading alone; a NaN here
            // would spread through sigma into every sum of the fit.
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
    // The minimiser's callback returns no status, so an exception is what carries a stop request
    // out through it.
    if (problem.stop.stop_requested()) {
        throw FitStopped{};
    }
    const Part part = part_of(problem, values);
    std::vector<double> r;
    for (std::size_t c = 0; c < problem.curves.size(); ++c) {
        const Prepared& p = problem.curves[c];
        Board board(part, wiring_of(problem, values, c));
        for (std::size_t i = 0; i < p.points.x.size(); ++i) {
            // Measured minus simulated: offset_shifts relies on this sign for its derivatives.
            r.push_back((p.points.y[i] - board.y_at(p.points.x[i])) / sigmas[c][i]);
        }
    }
    return r;
}

} // namespace

// Walks values and params in parallel, so both must have the same order and length. Parameters
// absent from the list keep the Part's defaults.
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
        case Role::inv_ikf:
            part.npn.inv_ikf = v;
            break;
        // A drive belongs to one curve's circuit, not to the card; wiring_of applies it.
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
            w.dac1_volts = values[k];
        }
    }
    return w;
}

Solution solve(const Problem& problem) {
    Solution out;
    for (const Param& p : problem.params) {
        out.values.push_back(p.bounded.value);
    }
    // start[k] and theta[k] belong to parameter out.free[k]; fixed parameters stay in values and
    // never reach the minimiser.
    std::vector<numerics::Bounded> start;
    for (std::size_t k = 0; k < problem.params.size(); ++k) {
        if (problem.params[k].free) {
            out.free.push_back(k);
            start.push_back(problem.params[k].bounded);
        }
    }
    std::vector<double>& values = out.values;
    for (int pass = 0; pass < PASSES; ++pass) {
        // Frozen for the whole pass: if sigma followed the trial values, the fit could shrink its
        // residuals by steepening the curve instead of matching it.
        out.weights = point_weights(problem, values);
        const auto fn = [&](const std::vector<double>& theta, std::vector<double>& r) {
            std::vector<double> v = values;
            for (std::size_t k = 0; k < out.free.size(); ++k) {
                v[out.free[k]] = theta[k];
            }
            r = residuals(problem, v, out.weights.sigma);
        };
        for (std::size_t k = 0; k < out.free.size(); ++k) {
            start[k].value = values[out.free[k]];
        }
        out.fit = numerics::levenberg_marquardt(fn, start);
        double moved = 0;
        for (std::size_t k = 0; k < out.free.size(); ++k) {
            // Measured in each parameter's own scale: a move of 1e-9 at scale 0.01 counts as 1e-7,
            // below the limit of 1e-6.
            moved = std::max(moved, std::fabs(out.fit.theta[k] - values[out.free[k]]) / start[k].scale);
            values[out.free[k]] = out.fit.theta[k];
        }
        // The first pass is weighted by the start values, so at least one more always follows.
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
        // A base current is read as a voltage across the base resistor, so its step is in mV per
        // ohm, which is mA.
        const double dx = x_current ? ONE_STEP / curve.wiring.base_ohms : ONE_STEP;
        const double dy = ONE_STEP / curve.wiring.sense_ohms;
        const std::size_t n = curve.points.x.size();
        for (int axis = 0; axis < 2; ++axis) {
            // d residual / d offset, and then -C J^T g.
            std::vector<double> jt_g(p, 0.0);
            for (std::size_t i = 0; i < n && first + i < jac.size(); ++i) {
                const double sigma = s.weights.sigma[c][i];
                // Raising x by dx raises the simulated y by slope times dx and so lowers the
                // residual, while raising the measured y raises it. A slope of 0.02, dx of 0.8 and
                // sigma of 0.016 give -1.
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
        // Row of the next curve's first residual: curves of 30 and 20 points start at rows 0 and
        // 30.
        first += n;
    }
    return shifts;
}

} // namespace spice::detail
