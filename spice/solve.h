#pragma once

// Root finding for the circuits' node equations: every equation here is monotone in its node
// voltage, so a bracket that holds the root can always be kept.

#include "spice/devices.h"

#include <cmath>

namespace spice::detail {

// x in [lo, hi] with f(x) = 0 for a monotone f (value and slope) whose signs differ at the two
// ends; without a sign change, the end nearer to zero. Newton steps from `guess`; a step that
// would leave the bracket still known to hold the root, or that does not halve the previous one,
// is replaced by bisection, so the solve always converges. A monotone f has one root, so where
// Newton converges on its own it has found that root.
template <typename F> double solve_monotone(F&& f, double lo, double hi, double guess) {
    constexpr double TOLERANCE = 1e-13; // V: far below anything the converters resolve
    constexpr int MAX_STEPS = 200;      // bisection alone needs about 45 over a few volts
    // Along a curve the last solution is close to the next: plain Newton from it usually lands in
    // a few steps. It is trusted only while every step stays inside the window and shrinks at
    // least by half; otherwise the bracketed search below starts over.
    constexpr int FAST_STEPS = 12;
    constexpr double FAST_LARGEST_STEP = 0.05; // V: a few thermal voltages
    if (guess > lo && guess < hi) {
        double x = guess;
        double previous = INFINITY;
        for (int i = 0; i < FAST_STEPS; ++i) {
            const CurrentSlope fx = f(x);
            if (fx.current == 0.0) {
                return x;
            }
            if (!(fx.slope != 0.0) || !std::isfinite(fx.slope) || !std::isfinite(fx.current)) {
                break;
            }
            const double step = -fx.current / fx.slope;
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
    const CurrentSlope f_lo = f(lo);
    const CurrentSlope f_hi = f(hi);
    if (f_lo.current == 0.0) {
        return lo;
    }
    if (f_hi.current == 0.0) {
        return hi;
    }
    if ((f_lo.current > 0.0) == (f_hi.current > 0.0)) {
        return std::fabs(f_lo.current) < std::fabs(f_hi.current) ? lo : hi;
    }
    double neg = f_lo.current < 0.0 ? lo : hi;
    double pos = f_lo.current < 0.0 ? hi : lo;
    double x = (guess > lo && guess < hi) ? guess : 0.5 * (lo + hi);
    double previous_step = hi - lo;
    for (int i = 0; i < MAX_STEPS; ++i) {
        const CurrentSlope fx = f(x);
        if (fx.current == 0.0) {
            return x;
        }
        (fx.current < 0.0 ? neg : pos) = x;
        double next = fx.slope != 0.0 ? x - fx.current / fx.slope : x;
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

} // namespace spice::detail
