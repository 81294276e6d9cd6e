#include "analysis/fit.h"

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

// Inverse of a small symmetric positive-definite matrix by Gauss-Jordan; empty when singular.
std::vector<std::vector<double>> inverse(std::vector<std::vector<double>> a) {
    const std::size_t n = a.size();
    std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        inv[i][i] = 1.0;
    }
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        // Relative to the diagonal's scale, so badly scaled but solvable systems still pass.
        if (!(std::fabs(a[pivot][col]) > 1e-12 * std::fabs(a[col][col]) && a[pivot][col] != 0.0)) {
            return {};
        }
        std::swap(a[col], a[pivot]);
        std::swap(inv[col], inv[pivot]);
        const double p = a[col][col];
        for (std::size_t c = 0; c < n; ++c) {
            a[col][c] /= p;
            inv[col][c] /= p;
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (r != col) {
                const double f = a[r][col];
                for (std::size_t c = 0; c < n; ++c) {
                    a[r][c] -= f * a[col][c];
                    inv[r][c] -= f * inv[col][c];
                }
            }
        }
    }
    return inv;
}

} // namespace

Fit least_squares(const std::vector<std::vector<double>>& basis, const std::vector<double>& y,
                  const std::vector<double>& sigma) {
    Fit fit;
    if (basis.empty() || basis.size() < basis.front().size()) {
        return fit;
    }
    const std::size_t k = basis.front().size();
    std::vector<std::vector<double>> normal(k, std::vector<double>(k, 0.0));
    std::vector<double> rhs(k, 0.0);
    for (std::size_t i = 0; i < basis.size(); ++i) {
        const double w = 1.0 / (sigma[i] * sigma[i]);
        for (std::size_t a = 0; a < k; ++a) {
            rhs[a] += w * basis[i][a] * y[i];
            for (std::size_t b = 0; b < k; ++b) {
                normal[a][b] += w * basis[i][a] * basis[i][b];
            }
        }
    }
    fit.cov = inverse(normal);
    if (fit.cov.empty()) {
        return fit;
    }
    fit.coef.assign(k, 0.0);
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            fit.coef[a] += fit.cov[a][b] * rhs[b];
        }
    }
    double chi2 = 0;
    for (std::size_t i = 0; i < basis.size(); ++i) {
        double model = 0;
        for (std::size_t a = 0; a < k; ++a) {
            model += fit.coef[a] * basis[i][a];
        }
        chi2 += (y[i] - model) * (y[i] - model) / (sigma[i] * sigma[i]);
    }
    const std::size_t dof = basis.size() - k;
    fit.birge = dof > 0 ? std::sqrt(chi2 / static_cast<double>(dof)) : 0.0;
    // Residuals larger than the resolution explains (noise, a model that fits only roughly)
    // widen the uncertainty; smaller ones never narrow it below what the readings allow.
    const double widen = std::max(1.0, fit.birge * fit.birge);
    for (auto& row : fit.cov) {
        for (double& v : row) {
            v *= widen;
        }
    }
    fit.ok = std::all_of(fit.coef.begin(), fit.coef.end(), [](double c) { return std::isfinite(c); });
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

double sum_of_squares(const std::vector<double>& e) {
    double s = 0;
    for (double v : e) {
        s += v * v;
    }
    return s;
}

// The weighed residuals of every point for parameters p; false when one is not finite.
using Residuals = std::function<bool(const std::vector<double>& p, std::vector<double>& e)>;

// Levenberg-Marquardt on the weighed residuals of n points, with a forward-difference Jacobian.
Fit minimise(const Residuals& residuals, std::size_t n, std::vector<double> p,
             const std::vector<double>& scale) {
    Fit fit;
    const std::size_t m = p.size();
    if (n <= m || m == 0) {
        return fit;
    }
    std::vector<double> e, trial_e;
    if (!residuals(p, e)) {
        return fit;
    }
    double s = sum_of_squares(e);
    std::vector<double> step(m);
    for (std::size_t j = 0; j < m; ++j) {
        step[j] = scale[j] > 0 ? 1e-3 * scale[j] : 1e-7 * std::max(std::fabs(p[j]), 1e-12);
    }
    std::vector<double> jac(n * m);
    std::vector<std::vector<double>> normal(m, std::vector<double>(m));
    std::vector<double> gradient(m), q(m);
    double damping = 1e-3;
    for (int iteration = 0; iteration < 60; ++iteration) {
        for (std::size_t j = 0; j < m; ++j) {
            q = p;
            q[j] += step[j];
            if (!residuals(q, trial_e)) {
                return fit;
            }
            for (std::size_t k = 0; k < n; ++k) {
                jac[k * m + j] = (trial_e[k] - e[k]) / step[j];
            }
        }
        for (std::size_t a = 0; a < m; ++a) {
            gradient[a] = 0;
            std::fill(normal[a].begin(), normal[a].end(), 0.0);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double* row = &jac[k * m];
            for (std::size_t a = 0; a < m; ++a) {
                gradient[a] += row[a] * e[k];
                for (std::size_t b = 0; b < m; ++b) {
                    normal[a][b] += row[a] * row[b];
                }
            }
        }
        bool improved = false, converged = false;
        for (int attempt = 0; attempt < 12 && !improved; ++attempt) {
            auto damped = normal;
            for (std::size_t a = 0; a < m; ++a) {
                damped[a][a] *= 1.0 + damping;
            }
            const auto inv = inverse(damped);
            if (inv.empty()) {
                damping *= 10;
                continue;
            }
            q = p;
            converged = true;
            for (std::size_t a = 0; a < m; ++a) {
                double delta = 0;
                for (std::size_t b = 0; b < m; ++b) {
                    delta -= inv[a][b] * gradient[b];
                }
                q[a] += delta;
                converged = converged && std::fabs(delta) < 1e-6 * std::max(scale[a], 1e-300);
            }
            if (residuals(q, trial_e) && sum_of_squares(trial_e) <= s) {
                const double before = s;
                p = q;
                std::swap(e, trial_e);
                s = sum_of_squares(e);
                damping = std::max(damping / 10, 1e-9);
                improved = true;
                converged = converged || before - s <= 1e-10 * before;
            } else {
                damping *= 10;
            }
        }
        if (!improved || converged) {
            break;
        }
    }
    fit.cov = inverse(normal);
    if (fit.cov.empty()) {
        return fit;
    }
    fit.coef = p;
    fit.birge = std::sqrt(s / static_cast<double>(n - m));
    const double widen = std::max(1.0, fit.birge * fit.birge);
    for (auto& row : fit.cov) {
        for (double& v : row) {
            v *= widen;
        }
    }
    fit.ok = std::all_of(p.begin(), p.end(), [](double c) { return std::isfinite(c); });
    return fit;
}

} // namespace

Fit fit_model(const Model& model, const Points& pts, std::vector<double> p,
              const std::vector<double>& scale) {
    const Residuals residuals = [&](const std::vector<double>& q, std::vector<double>& e) {
        e.resize(pts.size());
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const ValueSlope f = model(k, pts.x[k], q);
            e[k] = weighed(pts, k, f.value, f.slope);
            if (!std::isfinite(e[k])) {
                return false;
            }
        }
        return true;
    };
    return minimise(residuals, pts.size(), std::move(p), scale);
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
    const Residuals residuals = [&](const std::vector<double>& q, std::vector<double>& e) {
        e.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            double f = 0, slope = 0;
            for (std::size_t j = 0; j < m; ++j) {
                f += q[j] * rows[k][j];
                slope += q[j] * slopes[k * m + j];
            }
            e[k] = weighed(pts, k, f, slope);
            if (!std::isfinite(e[k])) {
                return false;
            }
        }
        return true;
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

// `digits` significant digits written out in full, never with a power of ten: notes give plain
// numbers in the unit they name ("at Vce = 1710 mV", not "1.71e+03 mV"). Trailing zeros after the
// point are dropped, as %g drops them.
std::string plain(double value, int digits) {
    char text[512];
    if (!std::isfinite(value) || value == 0) {
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::clamp(digits - 1 - magnitude, 0, 300);
    double shown = value;
    if (magnitude >= digits) {
        const double unit = std::pow(10.0, magnitude - digits + 1);
        shown = std::round(value / unit) * unit;
    }
    std::snprintf(text, sizeof text, "%.*f", decimals, shown);
    std::string out = text;
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') {
            out.pop_back();
        }
    }
    return out;
}

} // namespace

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
