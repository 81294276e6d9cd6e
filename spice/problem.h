#pragma once

// The card fit as a least-squares problem: what is varied, the measured points with their
// weights, the residuals of the card simulated in each curve's circuit, and the start values
// read off the curves by the analysis.

#include "numerics/least_squares.h"
#include "spice/circuits.h"
#include "spice/model.h"

#include <cstddef>
#include <stop_token>
#include <vector>

namespace spice::detail {

// What the fit varies. The card's values in their fitting forms (logarithms of the values that
// span decades, 1/VAF and 1/IKF so that an infinite Early voltage or knee current is the bound 0),
// and per NPN output curve the drive behind its base resistor.
enum class Role { ln_is, n, rs, vto, ln_kp, lambda, ln_npn_is, ln_bf, inv_vaf, inv_ikf, drive };

struct Param {
    Role role;
    std::size_t curve = 0; // drive: the curve it belongs to
    numerics::Bounded bounded;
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
    std::stop_token stop; // requested: the next evaluation of the residuals throws FitStopped
};

// The fit gave way to a stop request; fit_model turns it into a model without a card.
struct FitStopped {};

// The card the values describe, and the circuit of curve `curve` with them.
Part part_of(const Problem& problem, const std::vector<double>& values);
Wiring wiring_of(const Problem& problem, const std::vector<double>& values, std::size_t curve);

// Each point's standard deviation: its y reading's, and its x reading's carried through the
// curve's slope there (the effective variance of a fit with errors in both coordinates).
struct Weights {
    std::vector<std::vector<double>> sigma, slope; // per curve, per point
};

struct Solution {
    std::vector<double> values;
    std::vector<std::size_t> free; // indices of the free parameters, in the fit's order
    numerics::LeastSquares fit;    // over the free parameters
    Weights weights;               // of the last pass
};

// Fits the free parameters from their start values. The points' weights come from the card of
// the last pass, a few passes until they settle.
Solution solve(const Problem& problem);

// The converters' offsets: the shift of each free parameter that an offset of one converter step
// on one axis of one curve causes, one row per curve and axis.
std::vector<std::vector<double>> offset_shifts(const Problem& problem, const Solution& s);

// Start values of the free parameters from what the analysis reads off the curves (and from the
// curves' own points where it reads nothing), with their bounds. The problem's curves are
// prepared; `inputs` are the curves as given.
void diode_start(Problem& problem, const std::vector<CurveInput>& inputs);
void nmos_start(Problem& problem, const std::vector<CurveInput>& inputs);
void npn_start(Problem& problem, const std::vector<CurveInput>& inputs);

// The voltage DAC 1 applies for a set-point: the converter's code, not the set-point itself.
double dac_volts(int millivolts);

} // namespace spice::detail
