#pragma once

// Weighted least squares: Levenberg-Marquardt for models non-linear in their parameters, each held
// within its bounds, and the direct solution for models linear in them. Residuals come already
// divided by their standard deviations; the covariance is the inverse of J^T J, without any
// widening for misfit (the caller decides that).

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace numerics {

// A small dense matrix: rows of equal length.
using Matrix = std::vector<std::vector<double>>;

// Inverse of a small symmetric positive-definite matrix; empty when it is singular or not finite.
Matrix inverse(const Matrix& a);

// One parameter of a fit: its start, the bounds it is held within, and a typical change of it,
// which sets the finite-difference step (a hundred-thousandth of it) and the smallest step that
// still counts.
struct Bounded {
    double value = 0;
    double lo = -INFINITY, hi = INFINITY;
    double scale = 1;
};

// The residuals at theta, written into `out` (one per point, already divided by its standard
// deviation). A residual that is not finite marks theta as a place the fit cannot go.
using Residuals = std::function<void(const std::vector<double>& theta, std::vector<double>& out)>;

struct LeastSquares {
    // False when the search could not proceed: the residuals at the start, or their slopes on the
    // way, were not finite. theta is then where it stopped, and there is no covariance.
    bool ok = false;
    std::vector<double> theta;
    double chi2 = 0;       // sum of squared residuals at theta
    std::size_t count = 0; // residuals
    Matrix jacobian;       // d residual / d theta at theta (central differences, one-sided at a bound)
    Matrix covariance;     // of theta: the inverse of J^T J; empty when singular
};

// Minimises the sum of squared residuals from the start values.
LeastSquares levenberg_marquardt(const Residuals& residuals, const std::vector<Bounded>& start);

struct LinearFit {
    bool ok = false; // false: fewer points than coefficients, or a singular system
    std::vector<double> coef;
    Matrix covariance; // of coef: the inverse of the weighted normal matrix
    double chi2 = 0;
};

// Weighted linear least squares: y_i = sum_j coef_j * rows_i[j], each point with its sigma (> 0).
LinearFit linear_least_squares(const Matrix& rows, const std::vector<double>& y,
                               const std::vector<double>& sigma);

} // namespace numerics
