/*
 * Fits parameters by weighted least squares, iteratively for non-linear models and in one solve
 * for linear ones. The iterative search alternates a finite-difference Jacobian with damped normal
 * equations, keeps a trial only when it lowers the sum of squares, and afterwards takes a fresh
 * central-difference Jacobian for the covariance. Both fitters go through the same scaled
 * factorisation, which reports a singular or non-finite matrix as an empty optional instead of
 * throwing. Eigen types stay inside; results leave as nested vectors.
 */
#include "numerics/least_squares.h"

#include <Eigen/Dense>

#include <algorithm>
#include <optional>
#include <utility>

namespace numerics {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double STEP_FRACTION = 1e-5; // finite-difference step, in units of a parameter's scale
constexpr int MAX_ITERATIONS = 200;
constexpr double RELATIVE_GAIN = 1e-10; // a step that improves less than this ends the search
// Starting from a damping of 1e-3, 25 rejected trials in a row, each multiplying it by 4, pass
// this limit (4^25 is about 1.1e15) and end the search.
constexpr double MAX_DAMPING = 1e12;

bool all_finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// NaN and overflow both become INFINITY, so a plain less-than comparison rejects such a trial and
// an isfinite test catches a bad start.
double sum_of_squares(const std::vector<double>& r) {
    double s = 0;
    for (double v : r) {
        s += v * v;
    }
    return std::isfinite(s) ? s : INFINITY;
}

Matrix to_rows(const MatrixXd& m) {
    Matrix out(static_cast<std::size_t>(m.rows()), std::vector<double>(static_cast<std::size_t>(m.cols())));
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
        for (Eigen::Index c = 0; c < m.cols(); ++c) {
            out[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = m(r, c);
        }
    }
    return out;
}

// A row shorter than cols is filled with zeros and a longer one is cut, so uneven rows never cause
// a read past their end.
MatrixXd from_rows(const Matrix& a, std::size_t cols) {
    MatrixXd m(static_cast<Eigen::Index>(a.size()), static_cast<Eigen::Index>(cols));
    for (std::size_t r = 0; r < a.size(); ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = c < a[r].size() ? a[r][c] : 0.0;
        }
    }
    return m;
}

// A symmetric positive-definite matrix scaled to a unit diagonal and factorised: a fit's
// parameters may differ in size by many decades, and the scaling keeps that from the pivots.
// Empty when the matrix is singular (or not finite).
struct Factor {
    VectorXd scale; // a = S^-1 (S a S) S^-1 with S = diag(scale)
    Eigen::LDLT<MatrixXd> ldlt;
};
std::optional<Factor> factorise(const MatrixXd& a) {
    const VectorXd d = a.diagonal();
    // The scale below takes the inverse square root of each diagonal entry, so zero or negative
    // entries have to be turned away first.
    if (!a.allFinite() || !(d.array() > 0.0).all()) {
        return std::nullopt;
    }
    Factor f;
    // Diagonal entries of 1e6 and 1e-6 give scales of 1e-3 and 1e3, and both become 1 in the
    // scaled matrix.
    f.scale = d.cwiseSqrt().cwiseInverse();
    f.ldlt.compute(f.scale.asDiagonal() * a * f.scale.asDiagonal());
    // LDLT can also succeed on a matrix that is not positive definite, so the signs of its pivots
    // are checked as well.
    if (f.ldlt.info() != Eigen::Success || !(f.ldlt.vectorD().array() > 0.0).all()) {
        return std::nullopt;
    }
    return f;
}

std::optional<VectorXd> solve(const MatrixXd& a, const VectorXd& b) {
    const std::optional<Factor> f = factorise(a);
    if (!f) {
        return std::nullopt;
    }
    // With M = S a S factorised, a x = b becomes x = S M^-1 S b, hence the scale on both sides of
    // the solve.
    VectorXd x = f->scale.asDiagonal() * f->ldlt.solve(f->scale.asDiagonal() * b);
    if (!x.allFinite()) {
        return std::nullopt;
    }
    return x;
}

std::optional<MatrixXd> inverse_of(const MatrixXd& a) {
    const std::optional<Factor> f = factorise(a);
    if (!f) {
        return std::nullopt;
    }
    const MatrixXd identity = MatrixXd::Identity(a.rows(), a.cols());
    MatrixXd inv = f->scale.asDiagonal() * f->ldlt.solve(identity) * f->scale.asDiagonal();
    if (!inv.allFinite()) {
        return std::nullopt;
    }
    return inv;
}

std::vector<double> evaluate(const Residuals& residuals, const std::vector<double>& theta) {
    std::vector<double> r;
    residuals(theta, r);
    return r;
}

// d residual / d theta by differences: forward ones from `at` (the residuals at theta) while
// searching, central ones for the covariance; one-sided at a bound. Empty when a residual on
// the way is not finite.
std::optional<MatrixXd> jacobian(const Residuals& residuals, const std::vector<double>& theta,
                                 const std::vector<Bounded>& bounds, std::size_t count,
                                 const std::vector<double>* at = nullptr) {
    // Columns start at zero and stay so for a parameter that its bounds leave no room to move.
    MatrixXd j = MatrixXd::Zero(static_cast<Eigen::Index>(count), static_cast<Eigen::Index>(theta.size()));
    for (std::size_t k = 0; k < theta.size(); ++k) {
        const double h = STEP_FRACTION * bounds[k].scale;
        double up = std::min(theta[k] + h, bounds[k].hi);
        double down = at ? theta[k] : std::max(theta[k] - h, bounds[k].lo);
        // A parameter sitting on its upper bound has no forward step, so the difference is taken
        // backwards: at theta = hi = 5 with scale 1, up is 5 and down is 4.99999.
        if (at && !(up > down)) {
            up = theta[k];
            down = std::max(theta[k] - h, bounds[k].lo);
        }
        if (!(up > down)) {
            continue;
        }
        std::vector<double> t = theta;
        t[k] = up;
        // While searching, the end that equals theta reuses the known residuals, so each parameter
        // costs one evaluation instead of two.
        const std::vector<double> r_up = up == theta[k] && at ? *at : evaluate(residuals, t);
        t[k] = down;
        const std::vector<double> r_down = down == theta[k] && at ? *at : evaluate(residuals, t);
        if (r_up.size() != count || r_down.size() != count || !all_finite(r_up) || !all_finite(r_down)) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Divides by the distance actually spanned, since a bound may have shortened either
            // side.
            j(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) =
                (r_up[i] - r_down[i]) / (up - down);
        }
    }
    return j;
}

VectorXd as_vector(const std::vector<double>& v) {
    return Eigen::Map<const VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

} // namespace

Matrix inverse(const Matrix& a) {
    const std::optional<MatrixXd> inv = inverse_of(from_rows(a, a.size()));
    return inv ? to_rows(*inv) : Matrix{};
}

LeastSquares levenberg_marquardt(const Residuals& residuals, const std::vector<Bounded>& start) {
    LeastSquares out;
    const std::size_t p = start.size();
    std::vector<double> theta(p);
    for (std::size_t k = 0; k < p; ++k) {
        // The start has to lie within the bounds, because the difference steps and the held test
        // both assume it.
        theta[k] = std::clamp(start[k].value, start[k].lo, start[k].hi);
    }
    std::vector<double> r = evaluate(residuals, theta);
    double chi2 = sum_of_squares(r);
    bool ok = std::isfinite(chi2);
    double damping = 1e-3;
    for (int iteration = 0; iteration < MAX_ITERATIONS && p > 0 && ok; ++iteration) {
        const std::optional<MatrixXd> j = jacobian(residuals, theta, start, r.size(), &r);
        if (!j) {
            ok = false;
            break;
        }
        const MatrixXd normal = j->transpose() * *j;
        // This is minus half the gradient of chi2, so a positive entry means that raising the
        // parameter lowers chi2.
        const VectorXd gradient = -(j->transpose() * as_vector(r));
        // A parameter on a bound that the descent would push further out stays where it is for
        // this step, so the others are not held back by its clamped share of the step.
        std::vector<bool> held(p, false);
        for (std::size_t k = 0; k < p; ++k) {
            const double g = gradient(static_cast<Eigen::Index>(k));
            held[k] = (theta[k] <= start[k].lo && g < 0) || (theta[k] >= start[k].hi && g > 0);
        }
        bool improved = false;
        bool converged = false;
        // Damping carries over between outer iterations; each pass here retries from the same
        // theta and Jacobian with a shorter step until one lowers chi2.
        while (damping < MAX_DAMPING) {
            MatrixXd damped = normal;
            VectorXd rhs = gradient;
            for (std::size_t a = 0; a < p; ++a) {
                const auto i = static_cast<Eigen::Index>(a);
                // Damping in proportion to the diagonal keeps the step independent of each
                // parameter's units. A zero diagonal, from a parameter without effect on the
                // residuals, gets the plain damping so that the matrix stays positive definite.
                damped(i, i) += damping * (normal(i, i) > 0 ? normal(i, i) : 1.0);
                if (held[a]) {
                    // Clearing the row and column, with 1 on the diagonal and 0 on the right,
                    // makes this parameter's step exactly zero and solves the others as if it were
                    // absent.
                    damped.row(i).setZero();
                    damped.col(i).setZero();
                    damped(i, i) = 1.0;
                    rhs(i) = 0.0;
                }
            }
            const std::optional<VectorXd> step = solve(damped, rhs);
            if (!step) {
                damping *= 10;
                continue;
            }
            std::vector<double> trial(p);
            double largest = 0;
            for (std::size_t k = 0; k < p; ++k) {
                trial[k] =
                    std::clamp(theta[k] + (*step)(static_cast<Eigen::Index>(k)), start[k].lo, start[k].hi);
                largest = std::max(largest, std::fabs(trial[k] - theta[k]) / start[k].scale);
            }
            std::vector<double> r_trial = evaluate(residuals, trial);
            // A trial that returns a different number of residuals is not comparable, so it counts
            // as infinitely bad and is rejected.
            const double chi2_trial = r_trial.size() == r.size() ? sum_of_squares(r_trial) : INFINITY;
            if (chi2_trial < chi2) {
                // With chi2 at 100, an accepted gain of 1e-8 or less stops the search, as does a
                // step below 1e-12 of every parameter's scale.
                converged = (chi2 - chi2_trial) <= RELATIVE_GAIN * chi2 || largest < 1e-12;
                theta = std::move(trial);
                r = std::move(r_trial);
                chi2 = chi2_trial;
                damping = std::max(damping / 3.0, 1e-12);
                improved = true;
                break;
            }
            if (largest < 1e-14) {
                break; // the bounds leave no step
            }
            damping *= 4.0;
        }
        // Running out of useful steps leaves ok true: theta is then the best point found, not a
        // failure.
        if (!improved || converged) {
            break;
        }
    }
    out.ok = ok;
    out.theta = theta;
    out.chi2 = chi2;
    out.count = r.size();
    if (p > 0 && ok) {
        // Without the current residuals passed in, the differences are central. If this fails, ok
        // stays true and both matrices remain empty; if only the inversion fails, the Jacobian is
        // still returned.
        const std::optional<MatrixXd> j = jacobian(residuals, theta, start, r.size());
        if (j) {
            out.jacobian = to_rows(*j);
            if (const std::optional<MatrixXd> cov = inverse_of(j->transpose() * *j)) {
                out.covariance = to_rows(*cov);
            }
        }
    }
    return out;
}

LinearFit linear_least_squares(const Matrix& rows, const std::vector<double>& y,
                               const std::vector<double>& sigma) {
    LinearFit fit;
    if (rows.empty() || rows.size() < rows.front().size() || y.size() != rows.size() ||
        sigma.size() != rows.size()) {
        return fit;
    }
    const std::size_t k = rows.front().size();
    const MatrixXd a = from_rows(rows, k);
    // Each row and its y are divided by sigma, so a miss of 0.2 at sigma 0.1 adds 4 to chi2.
    const VectorXd w = as_vector(sigma).cwiseInverse();
    const MatrixXd weighted = w.asDiagonal() * a;
    const VectorXd wy = w.asDiagonal() * as_vector(y);
    const std::optional<MatrixXd> cov = inverse_of(weighted.transpose() * weighted);
    if (!cov) {
        return fit;
    }
    // The covariance is the inverse of the normal matrix, so multiplying by it also solves for the
    // coefficients.
    const VectorXd coef = *cov * (weighted.transpose() * wy);
    fit.chi2 = (wy - weighted * coef).squaredNorm();
    fit.coef.assign(coef.data(), coef.data() + coef.size());
    fit.covariance = to_rows(*cov);
    fit.ok = coef.allFinite() && std::isfinite(fit.chi2);
    return fit;
}

} // namespace numerics
