#pragma once

// Non-linear weighted least squares for the card fits: Levenberg-Marquardt on residuals already
// divided by their standard deviations, each parameter held within its bounds.

#include <functional>
#include <vector>

namespace spice::detail {

using Matrix = std::vector<std::vector<double>>;

// Inverse of a small symmetric positive-definite matrix; empty when it is singular.
Matrix inverse(Matrix a);

struct Bounded {
    double value;
    double lo, hi;
    double scale; // a typical change: sets the finite-difference step
};

struct LeastSquares {
    std::vector<double> theta;
    double chi2 = 0;       // sum of squared residuals at theta
    std::size_t count = 0; // residuals
    Matrix jacobian;       // d residual / d theta at theta (central differences)
    Matrix covariance;     // of theta: the inverse of J^T J; empty when singular
};

using Residuals = std::function<std::vector<double>(const std::vector<double>& theta)>;

// Minimises the sum of squared residuals from the start values. The covariance is the inverse of
// J^T J at the solution, without any widening for misfit (the caller decides that).
LeastSquares levenberg_marquardt(const Residuals& residuals, const std::vector<Bounded>& start);

} // namespace spice::detail
