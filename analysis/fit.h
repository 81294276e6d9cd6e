#pragma once

// The numerical pieces every extraction shares: a small weighted least-squares solver, the
// converters' resolution, and the rules that turn a value and its uncertainty into a Parameter.

#include "analysis/analysis.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace analysis::detail {

// One ADC code in millivolts.
inline constexpr double LSB_MV = 3300.0 / 4096.0;
// kT/q at 300 K, in mV: the diode's ideality is read against it.
inline constexpr double THERMAL_MV = 25.852;
// Reported uncertainties are two standard uncertainties of a fit (about 95 %).
inline constexpr double COVERAGE = 2.0;

// The resolution of one curve's points: the standard deviation one point carries from 1 LSB on
// each of its readings (a difference of two readings: sqrt(2) LSB), and the worst case a single
// point can be off by (2 LSB).
struct Resolution {
    double sigma_x = 0, sigma_y = 0;
    double bound_x = 0, bound_y = 0;
};

// Resolution of an axis carrying a voltage (ohms 0) or a current through `ohms`.
double reading_sigma(double ohms);
double reading_bound(double ohms);

struct Fit {
    bool ok = false;
    std::vector<double> coef;
    std::vector<std::vector<double>> cov; // widened when the residuals exceed the points' sigma
    double birge = 0;                     // rms of residual / sigma
};

// Weighted linear least squares: y_i = sum_j coef_j * basis_i[j], each point with its sigma (> 0).
Fit least_squares(const std::vector<std::vector<double>>& basis, const std::vector<double>& y,
                  const std::vector<double>& sigma);

// y = coef[0] + coef[1] * x, over points [first, last) of x and y.
Fit fit_line(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma,
             std::size_t first, std::size_t last);

// Standard deviation of u = sum g_j coef_j, for the gradient g.
double propagated(const Fit& fit, const std::vector<double>& gradient);

double median(std::vector<double> values);

// First index i > 0 at which y rises to `level` from below (y[i-1] < level <= y[i]).
std::optional<std::size_t> first_reaching(const std::vector<double>& y, double level, std::size_t from = 0);

// A parameter with a value; it is turned into "not available" when the uncertainty reaches the
// value's own size (or is not a finite number), since such a number says nothing.
Parameter measured(std::string name, std::string unit, std::string model, double value, double uncertainty,
                   std::string note = {});
Parameter missing(std::string name, std::string unit, std::string model, std::string note);

// Numbers in notes: fixed with `decimals` places, or three significant digits.
std::string fixed(double value, int decimals);
std::string number(double value);

} // namespace analysis::detail
