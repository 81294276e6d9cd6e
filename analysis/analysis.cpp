#include "analysis/analysis.h"

#include "analysis/parts.h"
#include "communication/commands.h"
#include "measure/measurements.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>

namespace analysis {
namespace {

using namespace detail;

// A reading of code k stands for a voltage from k to k + 1 codes if the converter truncates, from
// k - 1/2 to k + 1/2 if it rounds. Which one the board does is not known here, so a quantity read
// against ground is taken at the middle of both (k + 1/4 on average), and a quarter code either
// way is carried as a bound on every value it moves. A difference of two readings needs neither.
constexpr double SINGLE_READING_SHIFT = 0.25;
constexpr double CONVENTION_BOUND = 0.25;
// The transfer set-ups hang their collector or drain resistor from the rail, which is the
// converters' own full scale: its reading is clipped to the largest code, 4095, one code below
// the 3300 mV it stands for. That reading is left out: the current is taken from the rail's
// 4096 codes and the lower end's reading (at its middle, as above).
constexpr double RAIL_SHIFT = 1.0 - SINGLE_READING_SHIFT;
constexpr std::string_view RAIL_NOTE =
    "; the rail's reading, clipped at code 4095, is left out for its 3300 mV";

using Extract =
    std::function<std::vector<Parameter>(const measure::Curve&, const Resolution&, const CurveContext&)>;

// The readings each point's x and y are formed from come from the measurement table; here, how
// the parameters are read off each kind of curve.
struct Kind {
    std::string_view measurement;
    Extract extract;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {"va", [](const auto& c, const auto& r, const auto&) { return va_parameters(c, r); }},
        {"npn-transfer",
         [](const auto& c, const auto& r, const auto&) { return npn_transfer_parameters(c, r); }},
        {"npn-output", [](const auto& c, const auto& r, const auto&) { return npn_output_parameters(c, r); }},
        {"nmos-transfer", [](const auto& c, const auto& r,
                             const auto& k) { return nmos_transfer_parameters(c, r, k.vth_cc_ma); }},
        {"nmos-output",
         [](const auto& c, const auto& r, const auto&) { return nmos_output_parameters(c, r); }},
    };
    return table;
}

// How a kind's curves are read, from its formation: readings per axis, the codes added to centre
// the converter's transfer (see above), and whether x and y share a reading.
struct Reading {
    int x_readings = 2, y_readings = 2;
    double x_shift = 0, y_shift = 0;
    bool x_current = false;
    bool shared = false;
    bool rail = false; // y's upper end is the rail, whose reading was left out
};

double shift_of(const measure::AxisFormation& axis) {
    if (axis.rail) {
        return RAIL_SHIFT;
    }
    return axis.readings() == 1 ? SINGLE_READING_SHIFT : 0.0;
}

// A curve of more points than this (no sweep of the board makes one; a file may hold one) is read
// at evenly spaced points, every k-th: each keeps the scatter it was read with, so the values'
// uncertainties stay honest (only wider), and the analysis costs what this many points cost, in
// time and in memory, however long the curve.
constexpr std::size_t MAX_ANALYSED_POINTS = 100'000;

// Every how many points of a curve of `points` the analysis reads.
std::size_t stride_for(std::size_t points) {
    return points <= MAX_ANALYSED_POINTS ? 1 : (points + MAX_ANALYSED_POINTS - 1) / MAX_ANALYSED_POINTS;
}

std::string ordinal(std::size_t n) {
    const std::size_t tens = n % 100, ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : ones == 1              ? "st"
                         : ones == 2              ? "nd"
                         : ones == 3              ? "rd"
                                                  : "th";
    return std::to_string(n) + suffix;
}

std::optional<Reading> reading_of(std::string_view id) {
    const measure::Measurement* m = measure::find_measurement(id);
    if (m == nullptr || !m->formation) {
        return std::nullopt;
    }
    const measure::Formation f = m->formation(measure::FormValues{});
    return Reading{f.x.readings(), f.y.readings(), shift_of(f.x), shift_of(f.y),
                   f.x.current,    f.shared(),     f.y.rail};
}

// The curve's points that can be read (both coordinates finite), every `stride`-th.
measure::Curve readable(const measure::Curve& curve, std::size_t stride) {
    measure::Curve out;
    for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); i += stride) {
        if (std::isfinite(curve.x[i]) && std::isfinite(curve.y[i])) {
            out.x.push_back(curve.x[i]);
            out.y.push_back(curve.y[i]);
        }
    }
    return out;
}

measure::Curve shifted(measure::Curve c, double dx, double dy) {
    for (double& x : c.x) {
        x += dx;
    }
    for (double& y : c.y) {
        y += dy;
    }
    return c;
}

// The resolution of the curve: 1 code on each reading at least, or the scatter the curve shows
// where it carries a current (flat, clipped stretches would understate it).
Resolution resolution(const measure::Curve& c, const Reading& kind, const CurveContext& context) {
    Resolution r;
    r.x_axis = {kind.x_current ? context.x_sense_ohms : 0.0, kind.x_readings};
    r.y_axis = {context.sense_ohms, kind.y_readings};
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (std::fabs(c.y[i]) > 10.0 * r.y_axis.floor()) {
            xs.push_back(c.x[i]);
            ys.push_back(c.y[i]);
        }
    }
    if (xs.size() < 10) {
        xs = c.x;
        ys = c.y;
    }
    r.sigma_x = std::max(r.x_axis.floor(), scatter(xs, 0, xs.size()));
    r.sigma_y = std::max(r.y_axis.floor(), scatter(ys, 0, ys.size()));
    if (kind.shared) {
        // cov(A0 - A1, A1 / R) = -var(A1) / R, whichever axis is the voltage.
        // (x = A1 in mV with y in mA through R, or y = A1 / R with x in mV).
        const double ohms = context.sense_ohms;
        r.cov_xy = kind.x_readings == 1 ? -r.sigma_x * r.sigma_x / ohms : -r.sigma_y * r.sigma_y * ohms;
    }
    return r;
}

// A reading against ground within a few standard deviations of the converter's ends is clipped
// there (0 or 4095), which bends the curve: those points are left out. The one-reading axis of
// every set-up rises along the sweep, so they are the first and last points.
constexpr double CLIP_SIGMAS = 3.0;
constexpr std::size_t MIN_UNCLIPPED = 10;

measure::Curve unclipped(const measure::Curve& c, const Reading& kind, const Resolution& r) {
    const bool x_single = kind.x_readings == 1, y_single = kind.y_readings == 1;
    if (!x_single && !y_single) {
        return c;
    }
    const std::vector<double>& v = x_single ? c.x : c.y;
    const double sigma = x_single ? r.sigma_x : r.sigma_y;
    const double full = communication::MAX_ADC_CODE * (x_single ? r.x_axis.code() : r.y_axis.code());
    const std::vector<double> smooth = moving_average(v, 2);
    measure::Curve out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (smooth[i] >= CLIP_SIGMAS * sigma && smooth[i] <= full - CLIP_SIGMAS * sigma) {
            out.x.push_back(c.x[i]);
            out.y.push_back(c.y[i]);
        }
    }
    // A reading that never leaves the converter's end (an open circuit's current) is all there
    // is: the curve stays as read, and says how far the noise reaches.
    return out.x.size() >= MIN_UNCLIPPED ? out : c;
}

bool usable(double ohms) {
    return std::isfinite(ohms) && ohms != 0;
}

double scaled_step(double step, double multiplier) {
    return std::isfinite(multiplier) ? step * std::fabs(multiplier) : 0.0;
}

} // namespace

ConverterSteps converter_steps(const CurveContext& context) {
    // The custom sweep plots one voltage against another.
    if (context.measurement == "custom") {
        return {scaled_step(LSB_MV, context.x_multiplier), scaled_step(LSB_MV, context.y_multiplier)};
    }
    const std::optional<Reading> kind = reading_of(context.measurement);
    if (!kind) {
        return {};
    }
    ConverterSteps steps;
    if (!kind->x_current || usable(context.x_sense_ohms)) {
        steps.x =
            scaled_step(Axis{kind->x_current ? context.x_sense_ohms : 0.0}.code(), context.x_multiplier);
    }
    if (usable(context.sense_ohms)) {
        steps.y = scaled_step(Axis{context.sense_ohms}.code(), context.y_multiplier);
    }
    return steps;
}

std::vector<Parameter> extract_parameters(const measure::Curve& curve, const CurveContext& context,
                                          int curve_index) {
    for (const Kind& kind : kinds()) {
        if (kind.measurement != context.measurement) {
            continue;
        }
        const std::optional<Reading> reading = reading_of(context.measurement);
        if (!reading) {
            return {};
        }
        const double x_ohms = reading->x_current ? context.x_sense_ohms : 0.0;
        const bool resistors_known = std::isfinite(context.sense_ohms) && context.sense_ohms != 0 &&
                                     std::isfinite(x_ohms) && (!reading->x_current || x_ohms != 0);
        // Without a resistor the currents' resolution is unknown: the names are listed, no values.
        const std::size_t points = std::min(curve.x.size(), curve.y.size()), stride = stride_for(points);
        const measure::Curve read = resistors_known ? readable(curve, stride) : measure::Curve{};
        const Resolution r = resolution(read, *reading, context);
        const measure::Curve c = unclipped(read, *reading, r);
        const double dx = r.x_axis.code(), dy = r.y_axis.code();
        std::vector<Parameter> out =
            kind.extract(shifted(c, reading->x_shift * dx, reading->y_shift * dy), r, context);
        // The converter's unknown half code: the values again with the readings a quarter code
        // higher; how far they move is added to their uncertainty (the values move in proportion,
        // so a quarter code lower would move them as far the other way).
        if (resistors_known && (reading->x_shift != 0 || reading->y_shift != 0)) {
            const double bx = reading->x_shift != 0 ? CONVENTION_BOUND * dx : 0.0;
            const double by = reading->y_shift != 0 ? CONVENTION_BOUND * dy : 0.0;
            const auto moved =
                kind.extract(shifted(c, reading->x_shift * dx + bx, reading->y_shift * dy + by), r, context);
            for (std::size_t i = 0; i < out.size() && i < moved.size(); ++i) {
                if (out[i].value && moved[i].value) {
                    out[i].uncertainty += std::fabs(*moved[i].value - *out[i].value);
                }
            }
        }
        for (Parameter& p : out) {
            p.curve = curve_index;
            if (!resistors_known) {
                p.note = "the resistor the currents were measured through is not known";
            }
        }
        if (resistors_known && !out.empty() && out.front().value && reading->rail) {
            out.front().note += RAIL_NOTE;
        }
        if (resistors_known && stride > 1) {
            for (Parameter& p : out) {
                p.note += std::string(p.note.empty() ? "" : "; ") + "read at every " + ordinal(stride) +
                          " of its " + std::to_string(points) + " points";
            }
        }
        return out;
    }
    return {};
}

} // namespace analysis
