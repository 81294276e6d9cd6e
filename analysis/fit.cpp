#include "analysis/fit.h"

#include "numerics/least_squares.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace analysis::detail {

double Axis::code() const {
    return ohms == 0 ? LSB_MV : LSB_MV / std::fabs(ohms);
}

double Axis::floor() const {
    return std::sqrt(static_cast<double>(readings)) * code();
}

std::vector<double> moving_average(const std::vector<double>& y, std::size_t half) {
    std::vector<double> out(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        const std::size_t first = i > half ? i - half : 0, last = std::min(y.size(), i + half + 1);
        double sum = 0;
        for (std::size_t k = first; k < last; ++k) {
            sum += y[k];
        }
        out[i] = sum / static_cast<double>(last - first);
    }
    return out;
}

double scatter(const std::vector<double>& y, std::size_t first, std::size_t last) {
    // Fourth differences: blind to any cubic, and nearly so to a curve that bends smoothly over a
    // few points (a diode's current rising exponentially along the sweep).
    std::vector<double> d;
    for (std::size_t i = first + 2; i + 2 < last && i + 2 < y.size(); ++i) {
        d.push_back(y[i + 2] - 4.0 * y[i + 1] + 6.0 * y[i] - 4.0 * y[i - 1] + y[i - 2]);
    }
    if (d.size() < 5) {
        return 0.0;
    }
    // The median absolute deviation finds the bulk; the root mean square of the bulk measures it
    // (readings are whole codes, so the median itself moves in steps of a code).
    const double centre = median(d);
    std::vector<double> deviation;
    for (double v : d) {
        deviation.push_back(std::fabs(v - centre));
    }
    double limit = 5.0 * 1.4826 * median(deviation);
    if (limit == 0) {
        // Most points on the same codes: the mean absolute deviation, spikes and all, bounds the bulk.
        double sum = 0;
        for (double v : deviation) {
            sum += v;
        }
        limit = 5.0 * 1.2533 * sum / static_cast<double>(deviation.size());
    }
    double sum = 0;
    std::size_t n = 0;
    for (double v : deviation) {
        if (v <= limit) {
            sum += v * v;
            ++n;
        }
    }
    // A fourth difference of independent points has sqrt(70) times their standard deviation.
    return std::sqrt(sum / static_cast<double>(n) / 70.0);
}

namespace {

// Residuals larger than the resolution explains (noise, a model that fits only roughly) widen the
// uncertainty; smaller ones never narrow it below what the readings allow.
void widen(Fit& fit) {
    const double widen = std::max(1.0, fit.birge * fit.birge);
    for (auto& row : fit.cov) {
        for (double& v : row) {
            v *= widen;
        }
    }
}

} // namespace

Fit least_squares(const std::vector<std::vector<double>>& basis, const std::vector<double>& y,
                  const std::vector<double>& sigma) {
    Fit fit;
    const numerics::LinearFit linear = numerics::linear_least_squares(basis, y, sigma);
    if (linear.covariance.empty()) {
        return fit;
    }
    fit.coef = linear.coef;
    fit.cov = linear.covariance;
    const std::size_t dof = basis.size() - linear.coef.size();
    fit.birge = dof > 0 ? std::sqrt(linear.chi2 / static_cast<double>(dof)) : 0.0;
    widen(fit);
    fit.ok = linear.ok;
    return fit;
}

void Points::add(double xi, double yi, double sxi, double syi, std::size_t i, double cxyi) {
    cxy.push_back(cxyi);
    x.push_back(xi);
    y.push_back(yi);
    sx.push_back(sxi);
    sy.push_back(syi);
    index.push_back(i);
}

namespace {

// The residual over its effective standard deviation, sy^2 + (slope sx)^2 - 2 slope cxy.
double weighed(const Points& pts, std::size_t k, double f, double slope) {
    const double variance =
        pts.sy[k] * pts.sy[k] + slope * slope * pts.sx[k] * pts.sx[k] - 2.0 * slope * pts.cxy[k];
    return (pts.y[k] - f) / std::sqrt(variance);
}

// Levenberg-Marquardt on the weighed residuals of n points, the parameters unbounded; `scale` is
// each one's likely uncertainty.
Fit minimise(const numerics::Residuals& residuals, std::size_t n, const std::vector<double>& p,
             const std::vector<double>& scale) {
    Fit fit;
    const std::size_t m = p.size();
    if (n <= m || m == 0) {
        return fit;
    }
    std::vector<numerics::Bounded> start;
    for (std::size_t j = 0; j < m; ++j) {
        const double s = scale[j] > 0 ? scale[j] : 1e-2 * std::max(std::fabs(p[j]), 1e-12);
        start.push_back({p[j], -INFINITY, INFINITY, s});
    }
    const numerics::LeastSquares found = numerics::levenberg_marquardt(residuals, start);
    if (!found.ok || found.covariance.empty()) {
        return fit;
    }
    fit.coef = found.theta;
    fit.cov = found.covariance;
    fit.birge = std::sqrt(found.chi2 / static_cast<double>(n - m));
    widen(fit);
    fit.ok = std::all_of(fit.coef.begin(), fit.coef.end(), [](double c) { return std::isfinite(c); });
    return fit;
}

} // namespace

Fit fit_model(const Model& model, const Points& pts, std::vector<double> p,
              const std::vector<double>& scale) {
    const auto residuals = [&](const std::vector<double>& q, std::vector<double>& e) {
        e.resize(pts.size());
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const ValueSlope f = model(k, pts.x[k], q);
            e[k] = weighed(pts, k, f.value, f.slope);
        }
    };
    return minimise(residuals, pts.size(), p, scale);
}

std::vector<double> weighed_residuals(const Model& model, const Points& pts, const std::vector<double>& p) {
    std::vector<double> e(pts.size());
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const ValueSlope f = model(k, pts.x[k], p);
        e[k] = weighed(pts, k, f.value, f.slope);
    }
    return e;
}

Fit fit_linear_model(const Basis& basis, const Points& pts) {
    const std::size_t n = pts.size();
    std::vector<std::vector<double>> rows;
    for (double x : pts.x) {
        rows.push_back(basis(x));
    }
    const std::size_t m = rows.empty() ? 0 : rows.front().size();
    // The basis' slopes at each point, once: the model's slope is then sum p_j slope_j.
    std::vector<double> slopes(n * m, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        if (pts.sx[k] > 0) {
            const double h = 1e-3 * pts.sx[k];
            const auto up = basis(pts.x[k] + h), down = basis(pts.x[k] - h);
            for (std::size_t j = 0; j < m; ++j) {
                slopes[k * m + j] = (up[j] - down[j]) / (2.0 * h);
            }
        }
    }
    // Weighted least squares with the y scatter alone, then with the slope's share of the x
    // scatter: a good start for the fit with errors in both.
    Fit start = least_squares(rows, pts.y, pts.sy);
    if (!start.ok) {
        return start;
    }
    std::vector<double> sigma(n);
    for (std::size_t k = 0; k < n; ++k) {
        double slope = 0;
        for (std::size_t j = 0; j < m; ++j) {
            slope += start.coef[j] * slopes[k * m + j];
        }
        sigma[k] = std::sqrt(
            std::max(pts.sy[k] * pts.sy[k] + slope * slope * pts.sx[k] * pts.sx[k] - 2.0 * slope * pts.cxy[k],
                     pts.sy[k] * pts.sy[k] * 1e-6));
    }
    start = least_squares(rows, pts.y, sigma);
    if (!start.ok) {
        return start;
    }
    std::vector<double> scale;
    for (std::size_t j = 0; j < m; ++j) {
        scale.push_back(std::sqrt(start.cov[j][j]));
    }
    const auto residuals = [&](const std::vector<double>& q, std::vector<double>& e) {
        e.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            double f = 0, slope = 0;
            for (std::size_t j = 0; j < m; ++j) {
                f += q[j] * rows[k][j];
                slope += q[j] * slopes[k * m + j];
            }
            e[k] = weighed(pts, k, f, slope);
        }
    };
    const Fit full = minimise(residuals, n, start.coef, scale);
    return full.ok ? full : start;
}

double propagated(const Fit& fit, const std::vector<double>& gradient) {
    double var = 0;
    for (std::size_t a = 0; a < gradient.size(); ++a) {
        for (std::size_t b = 0; b < gradient.size(); ++b) {
            var += gradient[a] * gradient[b] * fit.cov[a][b];
        }
    }
    return std::sqrt(std::max(var, 0.0));
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return NAN;
    }
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) {
        return upper;
    }
    return 0.5 *
           (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)));
}

std::optional<std::size_t> first_reaching(const std::vector<double>& y, double level, std::size_t from) {
    for (std::size_t i = std::max<std::size_t>(from, 1); i < y.size(); ++i) {
        if (y[i - 1] < level && y[i] >= level) {
            return i;
        }
    }
    return std::nullopt;
}

namespace {

// `digits` significant digits, trailing zeros after the point dropped as %g drops them. Written
// out in full in the unit the note names ("at Vce = 1710 mV", not "1.71e+03 mV"), except where a
// stated value would take a power of ten (needs_power_of_ten): "3.86e-20 A", not a row of zeros.
std::string plain(double value, int digits) {
    char text[512];
    if (!std::isfinite(value) || value == 0) {
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    const auto trimmed = [](std::string out) {
        if (out.find('.') != std::string::npos) {
            out.erase(out.find_last_not_of('0') + 1);
            if (out.back() == '.') {
                out.pop_back();
            }
        }
        return out;
    };
    if (needs_power_of_ten(value)) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
        const std::string both = text;
        const std::size_t e = both.find('e');
        return trimmed(both.substr(0, e)) + both.substr(e);
    }
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::clamp(digits - 1 - magnitude, 0, 300);
    double shown = value;
    if (magnitude >= digits) {
        const double unit = std::pow(10.0, magnitude - digits + 1);
        shown = std::round(value / unit) * unit;
    }
    std::snprintf(text, sizeof text, "%.*f", decimals, shown);
    return trimmed(text);
}

} // namespace

bool needs_power_of_ten(double value) {
    return std::isfinite(value) && value != 0 && (std::fabs(value) < 1e-3 || std::fabs(value) >= 1e6);
}

std::string number(double value) {
    return plain(value, 3);
}

std::string number4(double value) {
    return plain(value, 4);
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

Parameter measured(std::string name, std::string unit, std::string model, double value, double uncertainty,
                   std::string note) {
    Parameter p;
    p.name = std::move(name);
    p.unit = std::move(unit);
    p.model = std::move(model);
    p.note = std::move(note);
    if (!std::isfinite(value) || !std::isfinite(uncertainty)) {
        p.note = "the fit gives no finite value";
    } else if (uncertainty >= std::fabs(value)) {
        p.note = "within the noise: the uncertainty (" + number(uncertainty) + " " + p.unit +
                 ") reaches the value itself";
        p.within_noise = Parameter::Withheld{value, uncertainty};
    } else {
        p.value = value;
        p.uncertainty = uncertainty;
    }
    return p;
}

Parameter missing(std::string name, std::string unit, std::string model, std::string note) {
    Parameter p;
    p.name = std::move(name);
    p.unit = std::move(unit);
    p.model = std::move(model);
    p.note = std::move(note);
    return p;
}

} // namespace analysis::detail
