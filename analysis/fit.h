#pragma once

// The numerical pieces every extraction shares: the converters' resolution and the scatter a
// curve shows, weighted least squares with errors in both coordinates, local fits around a point,
// and the rules that turn a value and its uncertainty into a Parameter.

#include "analysis/analysis.h"
#include "communication/commands.h"
#include "numerics/board.h"
#include "numerics/newton.h"
#include "numerics/physics.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace analysis::detail {

// One ADC code in millivolts.
inline constexpr double LSB_MV = static_cast<double>(communication::FULL_SCALE_MV) / communication::DAC_CODES;
// kT/q at room temperature, in mV: the diode's ideality is read against it.
inline constexpr double THERMAL_MV = numerics::ROOM_THERMAL_VOLTAGE * 1000.0;
// Reported uncertainties are two standard uncertainties (about 95 %).
inline constexpr double COVERAGE = 2.0;
// The board's supply rail, which feeds the collector and drain resistors of the transfer set-ups.
inline constexpr double RAIL_MV = numerics::RAIL_VOLTS * 1000.0;

// How one axis of a curve was read: a voltage (ohms 0) or a current through `ohms`, formed from
// one reading (against ground) or two (a difference).
struct Axis {
    double ohms = 0;
    int readings = 2;
    double code() const;  // one converter code in the axis' unit
    double floor() const; // the standard deviation of a point from 1 code on each reading
};

// The resolution of one curve's points: the floor each axis' scatter never goes below, and the
// scatter the curve actually shows (never below the floor).
struct Resolution {
    Axis x_axis, y_axis;
    double sigma_x = 0, sigma_y = 0;
    double cov_xy = 0; // where x and y share a reading (x = A0 - A1 and y = A1 / R, say)
};

// y averaged over the points up to `half` on either side (fewer at the ends): thresholds are
// applied to it, not to single points, so that a threshold does not pick the points whose
// scatter happened to carry them over it.
std::vector<double> moving_average(const std::vector<double>& y, std::size_t half);

// The scatter of y about a smooth curve through its points [first, last), from the differences
// along the sweep (the bulk of them: kinks are left out), as a standard deviation.
double scatter(const std::vector<double>& y, std::size_t first, std::size_t last);

struct Fit {
    bool ok = false;
    std::vector<double> coef;
    std::vector<std::vector<double>> cov; // widened when the residuals exceed the points' sigma
    double birge = 0;                     // rms of residual / sigma
};

// Weighted linear least squares: y_i = sum_j coef_j * basis_i[j], each point with its sigma (> 0).
Fit least_squares(const std::vector<std::vector<double>>& basis, const std::vector<double>& y,
                  const std::vector<double>& sigma);

// Points with their standard deviations on both coordinates.
struct Points {
    std::vector<double> x, y, sx, sy, cxy; // cxy: covariance of x and y
    std::vector<std::size_t> index;        // the point's place in the curve
    void add(double xi, double yi, double sxi, double syi, std::size_t i, double cxyi = 0);
    std::size_t size() const { return x.size(); }
};

// A model y = f(k, x, p) of the k-th of the points (so a model may look up more of the point),
// with its slope df/dx there.
using ValueSlope = numerics::ValueSlope;
using Model = std::function<ValueSlope(std::size_t k, double x, const std::vector<double>& p)>;

// The parameters p of `model` that fit the points with errors in both coordinates: each residual
// is weighed by its effective variance sy^2 + (df/dx sx)^2, with the slope's own dependence on p
// (so a slope is not flattened by the scatter of x, as plain least squares of y on x would).
// p0 is the starting point, `scale` the size of each parameter's likely uncertainty.
Fit fit_model(const Model& model, const Points& points, std::vector<double> p0,
              const std::vector<double>& scale);

// The residuals of the points about `model` at p, each over its effective standard deviation (as
// the fit weighs them), in the points' order.
std::vector<double> weighed_residuals(const Model& model, const Points& points, const std::vector<double>& p);

// The same for a model linear in its parameters: f = sum_j p_j basis_j(x). Starts from the
// weighted least squares with the x scatter left out.
using Basis = std::function<std::vector<double>(double x)>;
Fit fit_linear_model(const Basis& basis, const Points& points);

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

// Values below 1e-3 or from 1e6 up, which stated values and notes alike write with a power of
// ten: "(2.50 ± 0.28)e-09", "3.86e-20 A".
bool needs_power_of_ten(double value);

// Numbers in notes: fixed with `decimals` places, or three or four significant digits (written
// with a power of ten where needs_power_of_ten says so).
std::string fixed(double value, int decimals);
std::string number(double value);
std::string number4(double value);

} // namespace analysis::detail
