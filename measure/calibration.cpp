/*
 * Turns calibration sweeps into straight-line fits for the two ADC channels and an averaged sense
 * resistance, then applies them to a curve's readings. The results build on each other in a fixed
 * order: A0 is fitted against DAC 0's codes, A1 against A0's corrected codes, and the resistance
 * needs both corrections. Each step's readings are screened before they are fitted. The same
 * inverse of the fitted line serves the later steps and the re-forming of curves. Nothing is kept
 * between calls; a calibration travels as a value.
 */
#include "measure/calibration.h"

#include "communication/operations.h"
#include "measure/sweeps.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace measure {
namespace {

constexpr int LOWEST_MV = 300;
constexpr int HIGHEST_MV = 3000;
constexpr std::size_t FEWEST_POINTS = 5;

struct Line {
    Estimate intercept, slope;
};

// Least squares y = a + b x with the standard errors of a and b from the residuals.
Line fit_line(const std::vector<double>& x, const std::vector<double>& y) {
    const auto n = static_cast<double>(x.size());
    double sx = 0, sy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    // The line passes through the mean point, so the intercept follows from the slope. The x
    // values must not all be equal, or sxx is 0 and the division fails.
    const double b = sxy / sxx;
    const double a = my - b * mx;
    double ss = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = y[i] - a - b * x[i];
        ss += r * r;
    }
    // Two fitted constants use up two degrees of freedom, so at least three points are needed;
    // points_of insists on five.
    const double s2 = ss / (n - 2);
    return {{a, std::sqrt(s2 * (1.0 / n + mx * mx / sxx))}, {b, std::sqrt(s2 / sxx)}};
}

// A0 and A1 of each point within the linear range, with DAC 0's code.
struct Points {
    // Parallel vectors: index i is one set-point in all three. Skipped set-points leave no gap, so
    // i is not the index in the readings.
    std::vector<double> dac, a0, a1;
};

Points points_of(const Readings& r, const char* step) {
    Points p;
    // The exact channel order is required because codes[0] is taken as A0 and codes[1] as A1
    // below.
    if (r.channels != std::vector<int>{ADC_CH0, ADC_CH1}) {
        throw std::invalid_argument(std::string("the ") + step + " step's readings are no VA sweep");
    }
    for (std::size_t i = 0; i < r.set_points.size(); ++i) {
        const int mv = r.set_points[i];
        // Both ends count: 300 and 3000 are kept, 299 and 3001 skipped.
        if (mv < LOWEST_MV || mv > HIGHEST_MV) {
            continue;
        }
        const auto codes = r.point(i);
        p.dac.push_back(communication::dac_code(mv));
        p.a0.push_back(codes[0]);
        p.a1.push_back(codes[1]);
    }
    if (p.dac.size() < FEWEST_POINTS) {
        throw std::invalid_argument(std::string("the ") + step + " step has fewer than " +
                                    std::to_string(FEWEST_POINTS) + " points from 300 to 3000 mV");
    }
    return p;
}

// The mean with its standard error, the sample deviation over the root of n. For 99, 100, 100,
// 100, 101 the squares sum to 2, giving sqrt(2 / 4 / 5), about 0.32. Needs at least two values,
// which the caller's minimum ensures.
Estimate mean_of(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v) {
        sum += x;
    }
    const double mean = sum / static_cast<double>(v.size());
    double ss = 0;
    for (const double x : v) {
        ss += (x - mean) * (x - mean);
    }
    const double n = static_cast<double>(v.size());
    return {mean, std::sqrt(ss / (n - 1) / n)};
}

} // namespace

std::string_view step_name(CalibrationStep step) {
    switch (step) {
    case CalibrationStep::open:
        return "open";
    case CalibrationStep::shorted:
        return "short";
    case CalibrationStep::resistor:
        return "resistor";
    }
    return "open";
}

// Searches through step_name, so the two directions cannot disagree: "short" is found, "shorted"
// is not.
std::optional<CalibrationStep> step_named(std::string_view name) {
    for (const CalibrationStep step : CALIBRATION_STEPS) {
        if (step_name(step) == name) {
            return step;
        }
    }
    return std::nullopt;
}

Readings calibration_sweep(communication::SerialLink& ser, const PointSink& on_point) {
    // The resistor only forms the curve's currents, which no step uses: its readings are the step.
    return va_char(ser, CALIBRATION_START_MV, CALIBRATION_STOP_MV, CALIBRATION_STEP_MV, 100.0, false,
                   on_point)
        .readings;
}

Calibration calibrate_open(const Readings& open) {
    const Points o = points_of(open, "open");
    // Open: A0 on DAC 0, unloaded. DAC 0 is the reference (its offset and gain taken as exact), so
    // A0's line against it is A0's offset and gain. (A1 reads ground here, but an ADC cannot show
    // a negative offset at 0 V: the shorted step finds A1's offset instead.)
    const Line a0_dac = fit_line(o.dac, o.a0);
    Calibration c;
    c.adc[0] = {a0_dac.intercept, a0_dac.slope};
    return c;
}

Calibration calibrate(const Readings& open, const Readings& shorted, const Readings* resistor,
                      double resistor_ohms) {
    Calibration c = calibrate_open(open);
    const Points s = points_of(shorted, "short");
    const Line a0_dac{c.adc[0].offset, c.adc[0].gain};
    // Shorted: A0 and A1 on one node, whose volts (in ideal codes) A0 now tells.
    std::vector<double> node;
    // A0 must already be corrected here. With offset 5 and gain 1.01, a code of 1015 becomes (1015
    // - 5) / 1.01 = 1000.
    for (const double code : s.a0) {
        node.push_back(corrected_code(c, 0, code));
    }
    // The fit's own errors cover only the scatter of A1 about the line, so A0's are added in
    // quadrature below: 0.3 and 0.4 codes of offset error at slope 1 give 0.5.
    const Line a1_node = fit_line(node, s.a1);
    // A0's own uncertainty moves the node A1 is read against: its offset shifts A1's, its gain
    // scales A1's.
    c.adc[1] = {{a1_node.intercept.value, std::hypot(a1_node.intercept.uncertainty,
                                                     a0_dac.intercept.uncertainty * a1_node.slope.value)},
                {a1_node.slope.value,
                 std::hypot(a1_node.slope.uncertainty,
                            a0_dac.slope.uncertainty / a0_dac.slope.value * a1_node.slope.value)}};
    c.dac0_offset = {0, 0};
    if (resistor != nullptr) {
        // The known resistor between A0 and A1, the sense resistor below: R_sense = R V1 / (V0 - V1).
        const Points r = points_of(*resistor, "resistor");
        std::vector<double> ratios;
        for (std::size_t i = 0; i < r.dac.size(); ++i) {
            const double v0 = corrected_code(c, 0, r.a0[i]);
            const double v1 = corrected_code(c, 1, r.a1[i]);
            // Both voltages are in ideal codes. A small difference would make the quotient blow
            // up, and a small v1 is mostly reading error, so such points are left out. With 1000
            // ohms, v0 = 2200 and v1 = 200, the ratio is 1000 * 200 / 2000 = 100 ohms.
            if (v0 - v1 > 50 && v1 > 10) {
                ratios.push_back(resistor_ohms * v1 / (v0 - v1));
            }
        }
        // Counted again because the filter above may drop points that points_of accepted.
        if (ratios.size() < FEWEST_POINTS) {
            throw std::invalid_argument("the resistor step reads too little across the resistor or the sense "
                                        "resistor: is it in the socket?");
        }
        c.sense_ohms = mean_of(ratios);
    }
    return c;
}

std::vector<Calibration> moved_by_uncertainty(const Calibration& calibration) {
    std::vector<Calibration> moved;
    // Each call moves one constant in a fresh copy, so shifts never add up. Constants with zero
    // uncertainty yield no entry; the result's length therefore varies, and after the open step
    // alone A1 contributes none.
    const auto move = [&](auto member) {
        Calibration c = calibration;
        Estimate& e = member(c);
        if (e.uncertainty > 0) {
            e.value += e.uncertainty;
            moved.push_back(c);
        }
    };
    for (std::size_t k = 0; k < calibration.adc.size(); ++k) {
        move([k](Calibration& c) -> Estimate& { return c.adc[k].offset; });
        move([k](Calibration& c) -> Estimate& { return c.adc[k].gain; });
    }
    if (calibration.sense_ohms) {
        move([](Calibration& c) -> Estimate& { return *c.sense_ohms; });
    }
    return moved;
}

bool calibrates(std::string_view id) {
    for (const std::string_view curve :
         {"va", "npn-output", "npn-transfer", "nmos-transfer", "nmos-output"}) {
        if (id == curve) {
            return true;
        }
    }
    return false;
}

// Works on its own copy. With the resistance cleared, calibrated_curve keeps the ohms it was
// given.
Calibration for_measurement(Calibration calibration, std::string_view id) {
    if (id != "va") {
        calibration.sense_ohms.reset();
    }
    return calibration;
}

// Inverts code = offset + gain * ideal. The result is neither rounded nor clamped, so it can be
// fractional or below 0.
double corrected_code(const Calibration& calibration, int channel, double code) {
    const ChannelCorrection& k = calibration.adc[static_cast<std::size_t>(channel)];
    return (code - k.offset.value) / k.gain.value;
}

Curve calibrated_curve(const Curve& curve, const Formation& formation, AxisOhms ohms,
                       const Calibration& calibration) {
    if (calibration.sense_ohms && ohms.y > 0) {
        ohms.y = calibration.sense_ohms->value;
    }
    const Readings& r = curve.readings;
    Curve out;
    out.readings = r;
    std::vector<double> codes(r.channels.size());
    // Reads the shared codes buffer, which must hold the current point before each call. An axis's
    // upper and lower are positions in the point's reading order, not channel numbers.
    const auto value = [&](const AxisFormation& axis, double axis_ohms) {
        const double high = codes[static_cast<std::size_t>(axis.upper)];
        const double low = axis.lower == GROUND ? 0.0 : codes[static_cast<std::size_t>(axis.lower)];
        const double mv = FULL_SCALE * (high - low) / SCALE_4096;
        return axis.current ? mv / axis_ohms : mv;
    };
    // The channel test comes first to avoid dividing by zero; a curve without readings comes out
    // with no points.
    for (std::size_t i = 0; r.channels.size() > 0 && i < r.codes.size() / r.channels.size(); ++i) {
        const auto point = r.point(i);
        for (std::size_t k = 0; k < codes.size(); ++k) {
            const int channel = r.channels[k];
            // Channels above A1 have no correction and pass through unchanged.
            codes[k] = channel <= ADC_CH1 ? corrected_code(calibration, channel, point[k]) : point[k];
        }
        out.x.push_back(value(formation.x, ohms.x));
        out.y.push_back(value(formation.y, ohms.y));
    }
    return out;
}

} // namespace measure
