/*
 * Fixes which ADC channels each point reads and turns the codes into x and y. An axis refers to
 * readings by their position in `channels`, not by channel number, so a channel list and its axis
 * indexes must change together. add_formed_point adds points one at a time, form_curve rebuilds a
 * curve from stored readings, and both go through AxisFormation::value, so equal codes and
 * resistors give equal points.
 */
#include "measure/formation.h"

#include "communication/errors.h"
#include "measure/custom.h"

#include <string>

namespace measure {

// Compares positions, not channels: va_formation shares reading 1, while nmos_output_formation
// reads ADC_CH1 twice and shares nothing.
bool Formation::shared() const {
    for (int a : {x.upper, x.lower}) {
        for (int b : {y.upper, y.lower}) {
            if (a != GROUND && a == b) {
                return true;
            }
        }
    }
    return false;
}

Formation va_formation() {
    return {{ADC_CH0, ADC_CH1}, {0, 1}, {1, GROUND, true}};
}

Formation va_resistor_first_formation() {
    return {{ADC_CH0, ADC_CH1}, {1}, {0, 1, true}};
}

Formation vv_formation() {
    return {{ADC_CH0, ADC_CH1}, {0}, {1}};
}

Formation npn_transfer_formation() {
    return {{ADC_CH0, ADC_CH1, ADC_CH2, ADC_CH3}, {0, 1, true}, {2, 3, true, true}};
}

Formation nmos_transfer_formation() {
    return {{ADC_CH0, ADC_CH2, ADC_CH3}, {0}, {1, 2, true, true}};
}

Formation nmos_output_formation() {
    return {{ADC_CH1, ADC_CH0, ADC_CH1}, {0}, {1, 2, true}};
}

Formation custom_formation(int x_source, int y_source) {
    Formation f;
    auto source = [&f](int index) {
        AxisFormation axis;
        // The axis begins at the next free position: sources 4 then 2 give x = {0, 1} and y = {2}.
        axis.upper = static_cast<int>(f.channels.size());
        if (index >= 0 && index <= ADC_CH3) {
            f.channels.push_back(index);
        } else if (index == 4 || index == 5) {
            // U_0-U_1 and U_2-U_3: the upper end is read first.
            const int upper = index == 4 ? ADC_CH0 : ADC_CH2;
            f.channels.push_back(upper);
            f.channels.push_back(upper + 1);
            axis.lower = axis.upper + 1;
        } else {
            throw communication::ValidationError("No voltage source number " + std::to_string(index));
        }
        return axis;
    };
    f.x = source(x_source);
    f.y = source(y_source);
    return f;
}

Curve form_curve(const Formation& formation, const Readings& readings, AxisOhms ohms) {
    Curve curve;
    // The lists must match in order too, since values are looked up by position; otherwise the
    // curve stays empty, without readings.
    if (formation.channels.empty() || readings.channels != formation.channels) {
        return curve;
    }
    const std::size_t n = readings.points();
    curve.x.reserve(n);
    curve.y.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::span<const int> codes = readings.point(i);
        curve.x.push_back(formation.x.value(codes, ohms.x));
        curve.y.push_back(formation.y.value(codes, ohms.y));
    }
    curve.readings = readings;
    return curve;
}

namespace detail {

void add_formed_point(Curve& curve, const Formation& formation, AxisOhms ohms, int set_point,
                      std::span<const int> codes, const PointSink& on_point) {
    Readings& r = curve.readings;
    // Only the first point sets the channels. Codes go into one flat list, so each call must bring
    // one code per channel, in that order.
    if (r.channels.empty()) {
        r.channels = formation.channels;
    }
    r.set_points.push_back(set_point);
    r.codes.insert(r.codes.end(), codes.begin(), codes.end());
    const double x = formation.x.value(codes, ohms.x);
    const double y = formation.y.value(codes, ohms.y);
    curve.x.push_back(x);
    curve.y.push_back(y);
    if (on_point) {
        on_point(x, y);
    }
}

} // namespace detail

} // namespace measure
