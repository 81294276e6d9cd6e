/*
 * Fits parameters to residuals by damped Gauss-Newton steps that stay inside each parameter's
 * bounds. Each iteration differentiates the residuals numerically, builds the normal equations and
 * solves them with growing damping until a trial lowers the sum of squares. The accepted trial's
 * residuals carry over as the base point of the next forward differences, so parameters and
 * residuals must change together. After the search, a fresh central-difference Jacobian, without
 * damping, yields the covariance.
 */
#include "spice/least_squares.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace spice::detail {
namespace {

constexpr double STEP_FRACTION = 1e-5; // finite-difference step, in units of a parameter's scale
constexpr int MAX_ITERATIONS = 200;
constexpr double RELATIVE_GAIN = 1e-10; // a step that improves less than this ends the search
constexpr double MAX_DAMPING = 1e12;

double sum_of_squares(const std::vector<double>& r) {
    double s = 0;
    for (double v : r) {
        s += v * v;
    }
    // A NaN or an overflow counts as infinitely bad, so the search's less-than test rejects such a
    // trial and raises the damping.
    return std::isfinite(s) ? s : INFINITY;
}

// Solves a x = b by Gaussian elimination with partial pivoting; empty when singular.
std::vector<double> solve(Matrix a, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        // The negated comparison also catches a NaN pivot, which a test for equality with zero
        // would let through.
        if (!(std::fabs(a[pivot][col]) > 0.0)) {
            return {};
        }
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (std::size_t c = col; c < n; ++c) {
                a[r][c] -= f * a[col][c];
            }
            b[r] -= f * b[col];
        }
    }
    std::vector<double> x(n);
    // Back substitution from the last row; the decrement inside the test lets an unsigned index
    // reach 0 without wrapping.
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t c = i + 1; c < n; ++c) {
            s -= a[i][c] * x[c];
        }
        x[i] = s / a[i][i];
    }
    return x;
}

// Columns of dr/dtheta by differences: forward ones (`at` holds the residuals at theta) while
// searching, central ones for the covariance; one-sided at a bound.
Matrix jacobian(const Residuals& residuals, const std::vector<double>& theta,
                const std::vector<Bounded>& bounds, std::size_t count,
                const std::vector<double>* at = nullptr) {
    Matrix j(count, std::vector<double>(theta.size(), 0.0));
    for (std::size_t k = 0; k < theta.size(); ++k) {
        const double h = STEP_FRACTION * bounds[k].scale;
        double up = std::min(theta[k] + h, bounds[k].hi);
        double down = at ? theta[k] : std::max(theta[k] - h, bounds[k].lo);
        // At the upper bound a forward step has no room, so the difference is taken backwards from
        // theta.
        if (at && !(up > down)) {
            up = theta[k];
            down = std::max(theta[k] - h, bounds[k].lo);
        }
        // With no room on either side, as when lo equals hi, the column stays zero and the
        // parameter appears to have no effect.
        if (!(up > down)) {
            continue;
        }
        std::vector<double> t = theta;
        t[k] = up;
        // The unmoved side reuses the residuals already known, so a forward column costs one
        // evaluation instead of two.
        const std::vector<double> r_up = up == theta[k] && at ? *at : residuals(t);
        t[k] = down;
        const std::vector<double> r_down = down == theta[k] && at ? *at : residuals(t);
        for (std::size_t i = 0; i < count && i < r_up.size() && i < r_down.size(); ++i) {
            // Divides by the distance really spanned, since clamping at a bound may have cut it
            // below the nominal step.
            j[i][k] = (r_up[i] - r_down[i]) / (up - down);
        }
    }
    return j;
}

} // namespace

// Solves for one unit vector at a time, each solution being a column of the inverse. A tiny pivot
// can pass the zero test in the solver and still overflow, hence the finiteness check.
Matrix inverse(Matrix a) {
    const std::size_t n = a.size();
    Matrix inv(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> e(n, 0.0);
        e[i] = 1.0;
        const std::vector<double> column = solve(a, e);
        if (column.empty()) {
            return {};
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (!std::isfinite(column[r])) {
                return {};
            }
            inv[r][i] = column[r];
        }
    }
    return inv;
}

LeastSquares levenberg_marquardt(const Residuals& residuals, const std::vector<Bounded>& start) {
    LeastSquares out;
    const std::size_t p = start.size();
    std::vector<double> theta(p);
    for (std::size_t k = 0; k < p; ++k) {
        // Requires lo <= hi, as std::clamp does. From here on theta never leaves its bounds.
        theta[k] = std::clamp(start[k].value, start[k].lo, start[k].hi);
    }
    std::vector<double> r = residuals(theta);
    double chi2 = sum_of_squares(r);
    double damping = 1e-3;
    for (int iteration = 0; iteration < MAX_ITERATIONS && p > 0; ++iteration) {
        const Matrix j = jacobian(residuals, theta, start, r.size(), &r);
        Matrix normal(p, std::vector<double>(p, 0.0));
        std::vector<double> gradient(p, 0.0);
        for (std::size_t i = 0; i < r.size(); ++i) {
            for (std::size_t a = 0; a < p; ++a) {
                // Holds minus J^T r, the downhill direction: a positive entry means that raising
                // the parameter lowers the sum. The bound test below relies on this sign.
                gradient[a] -= j[i][a] * r[i];
                for (std::size_t b = 0; b <= a; ++b) {
                    normal[a][b] += j[i][a] * j[i][b];
                }
            }
        }
        for (std::size_t a = 0; a < p; ++a) {
            for (std::size_t b = 0; b < a; ++b) {
                normal[b][a] = normal[a][b];
            }
        }
        // A parameter on a bound that the descent would push further out stays where it is for
        // this step, so the others are not held back by its clamped share of the step.
        std::vector<bool> held(p, false);
        for (std::size_t k = 0; k < p; ++k) {
            held[k] =
                (theta[k] <= start[k].lo && gradient[k] < 0) || (theta[k] >= start[k].hi && gradient[k] > 0);
        }
        bool improved = false;
        bool converged = false;
        while (damping < MAX_DAMPING) {
            Matrix damped = normal;
            std::vector<double> rhs = gradient;
            for (std::size_t a = 0; a < p; ++a) {
                // Damping scales with the diagonal, so it suits parameters of very different size:
                // an entry of 4 with damping 0.001 becomes 4.004. The fallback of 1 keeps a zero
                // column from making the system singular.
                damped[a][a] += damping * (normal[a][a] > 0 ? normal[a][a] : 1.0);
                if (held[a]) {
                    // Turns the parameter's equation into step = 0 and clears its column, so that
                    // it drops out of the other equations as well.
                    for (std::size_t b = 0; b < p; ++b) {
                        damped[a][b] = damped[b][a] = 0.0;
                    }
                    damped[a][a] = 1.0;
                    rhs[a] = 0.0;
                }
            }
            const std::vector<double> step = solve(damped, rhs);
            if (step.empty()) {
                damping *= 10;
                continue;
            }
            std::vector<double> trial(p);
            double largest = 0;
            for (std::size_t k = 0; k < p; ++k) {
                trial[k] = std::clamp(theta[k] + step[k], start[k].lo, start[k].hi);
                // Measured after clamping and in units of scale, so it reflects the movement that
                // remains.
                largest = std::max(largest, std::fabs(trial[k] - theta[k]) / start[k].scale);
            }
            const std::vector<double> r_trial = residuals(trial);
            const double chi2_trial = sum_of_squares(r_trial);
            if (chi2_trial < chi2) {
                // A step that meets either limit is still accepted; it only makes this iteration
                // the last. With a sum of 100, a gain of 1e-8 or less ends the search.
                converged = (chi2 - chi2_trial) <= RELATIVE_GAIN * chi2 || largest < 1e-12;
                theta = std::move(trial);
                r = r_trial;
                chi2 = chi2_trial;
                // Success relaxes the damping towards a plain Gauss-Newton step, and the value
                // carries into the next iteration. The floor keeps it from shrinking so far that
                // later increases take many tries.
                damping = std::max(damping / 3.0, 1e-12);
                improved = true;
                break;
            }
            if (largest < 1e-14) {
                break; // the bounds leave no step
            }
            // Stronger damping gives a shorter step. Starting from 0.001, 25 rejections in a row
            // pass MAX_DAMPING and end the search with theta unchanged.
            damping *= 4.0;
        }
        if (!improved || converged) {
            break;
        }
    }
    out.theta = theta;
    out.chi2 = chi2;
    out.count = r.size();
    if (p > 0) {
        // Omitting the known residuals selects central differences, at up to two evaluations per
        // parameter.
        out.jacobian = jacobian(residuals, theta, start, r.size());
        Matrix normal(p, std::vector<double>(p, 0.0));
        for (const std::vector<double>& row : out.jacobian) {
            for (std::size_t a = 0; a < p; ++a) {
                for (std::size_t b = 0; b < p; ++b) {
                    normal[a][b] += row[a] * row[b];
                }
            }
        }
        // One parameter with a zero column makes this matrix singular, which leaves the covariance
        // empty for all of them.
        out.covariance = inverse(normal);
    }
    return out;
}

} // namespace spice::detail
