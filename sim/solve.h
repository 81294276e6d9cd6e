#pragma once

#include "sim/devices.h"

#include <cmath>
#include <utility>

namespace sim {

// Finds x in [lo, hi] with f(x) = 0 for a monotone f whose signs differ at the two ends; f returns
// the value and its slope. Newton steps from `guess`, but any step that would leave the bracket
// still known to hold the root, or that shrinks too slowly, is replaced by bisection: that bounds
// the junction-voltage steps and makes every solve converge.
template <typename F> double solve_bracketed(F&& f, double lo, double hi, double guess) {
    constexpr double TOLERANCE = 1e-12; // V: far below one ADC step (0.8 mV)
    constexpr int MAX_STEPS = 200;      // bisection alone needs about 45 over a few volts
    CurrentSlope f_lo = f(lo);
    CurrentSlope f_hi = f(hi);
    if (f_lo.current == 0.0) {
        return lo;
    }
    if (f_hi.current == 0.0) {
        return hi;
    }
    if ((f_lo.current > 0.0) == (f_hi.current > 0.0)) {
        // No sign change: the root lies at the end nearer to zero.
        return std::fabs(f_lo.current) < std::fabs(f_hi.current) ? lo : hi;
    }
    // Orient so that f < 0 at `neg` and f > 0 at `pos`.
    double neg = f_lo.current < 0.0 ? lo : hi;
    double pos = f_lo.current < 0.0 ? hi : lo;
    double x = (guess > std::fmin(lo, hi) && guess < std::fmax(lo, hi)) ? guess : 0.5 * (lo + hi);
    double previous_step = std::fabs(hi - lo);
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

} // namespace sim
