#pragma once

// Root finding for node equations: every one the circuits solve is monotone in its node voltage,
// so a bracket that holds the root can always be kept.

#include <cmath>

namespace numerics {

// A function's value and its derivative with respect to its argument: a current and its slope
// with respect to the controlling voltage, or a model's value and its slope in x.
struct ValueSlope {
    double value;
    double slope;
};

// x in [lo, hi] with f(x) = 0 for a monotone f (value and slope) whose signs differ at the two
// ends; without a sign change, the end nearer to zero. x is a voltage: the tolerances below are
// in volts.
//
// Along a curve the last solution is close to the next, so plain Newton from `guess` comes first;
// it is trusted only while every step stays inside the window, is at most a few thermal voltages
// and at least halves the one before. Otherwise the bracketed search starts over: Newton steps,
// but any step that would leave the bracket still known to hold the root, or that does not halve
// the previous one, is replaced by bisection, so the solve always converges. A monotone f has one
// root, so where Newton converges on its own it has found that root.
template <typename F> double solve_bracketed(F&& f, double lo, double hi, double guess) {
    constexpr double TOLERANCE = 1e-13; // V: far below anything the converters resolve
    constexpr int MAX_STEPS = 200;      // bisection alone needs about 45 over a few volts
    constexpr int FAST_STEPS = 12;
    constexpr double FAST_LARGEST_STEP = 0.05; // V: a few thermal voltages
    if (guess > lo && guess < hi) {
        double x = guess;
        double previous = INFINITY;
        for (int i = 0; i < FAST_STEPS; ++i) {
            const ValueSlope fx = f(x);
            if (fx.value == 0.0) {
                return x;
            }
            if (!(fx.slope != 0.0) || !std::isfinite(fx.slope) || !std::isfinite(fx.value)) {
                break;
            }
            const double step = -fx.value / fx.slope;
            const double next = x + step;
            if (!(std::fabs(step) <= FAST_LARGEST_STEP) || !(next > lo && next < hi) ||
                std::fabs(step) > 0.5 * previous) {
                break;
            }
            if (std::fabs(step) < TOLERANCE) {
                return next;
            }
            previous = std::fabs(step);
            x = next;
        }
    }
    const ValueSlope f_lo = f(lo);
    const ValueSlope f_hi = f(hi);
    if (f_lo.value == 0.0) {
        return lo;
    }
    if (f_hi.value == 0.0) {
        return hi;
    }
    if ((f_lo.value > 0.0) == (f_hi.value > 0.0)) {
        return std::fabs(f_lo.value) < std::fabs(f_hi.value) ? lo : hi;
    }
    // Oriented so that f < 0 at `neg` and f > 0 at `pos`.
    double neg = f_lo.value < 0.0 ? lo : hi;
    double pos = f_lo.value < 0.0 ? hi : lo;
    double x = (guess > lo && guess < hi) ? guess : 0.5 * (lo + hi);
    double previous_step = hi - lo;
    for (int i = 0; i < MAX_STEPS; ++i) {
        const ValueSlope fx = f(x);
        if (fx.value == 0.0) {
            return x;
        }
        (fx.value < 0.0 ? neg : pos) = x;
        double next = fx.slope != 0.0 ? x - fx.value / fx.slope : x;
        const bool inside = (next - neg) * (next - pos) < 0.0;
        if (!inside || fx.slope == 0.0 || std::fabs(next - x) > 0.5 * previous_step) {
            next = 0.5 * (neg + pos);
        }
        previous_step = std::fabs(next - x);
        x = next;
        if (previous_step < TOLERANCE || std::fabs(pos - neg) < TOLERANCE) {
            return x;
        }
    }
    return x;
}

} // namespace numerics
