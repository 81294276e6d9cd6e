#include "analysis/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace analysis::detail {

double reading_sigma(double ohms) {
    const double mv = std::sqrt(2.0) * LSB_MV;
    return ohms == 0 ? mv : mv / std::fabs(ohms);
}

double reading_bound(double ohms) {
    const double mv = 2.0 * LSB_MV;
    return ohms == 0 ? mv : mv / std::fabs(ohms);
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

Fit fit_line(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma,
             std::size_t first, std::size_t last) {
    std::vector<std::vector<double>> basis;
    std::vector<double> ys, sig;
    for (std::size_t i = first; i < last; ++i) {
        basis.push_back({1.0, x[i]});
        ys.push_back(y[i]);
        sig.push_back(sigma[i]);
    }
    return least_squares(basis, ys, sig);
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

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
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
