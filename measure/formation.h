#pragma once

// How a curve's values are formed from the readings of each point: which ADC channels a point
// reads, in which order, and which of those readings make its x and its y. The sweeps form their
// points through this, and the measurement table names the formation of each measurement's
// curves, so the two can never disagree; a curve's values can be formed again from its readings.

#include "measure/channels.h"
#include "measure/conversions.h"
#include "measure/curve.h"

#include <span>
#include <string_view>
#include <vector>

namespace measure {

// The lower end of an axis read against ground rather than another reading.
inline constexpr int GROUND = -1;

// One axis of a point: the voltage of reading `upper` (against ground, or less reading `lower`),
// or that voltage divided by a resistor: a current in mA. `rail`: the upper end sits on the
// board's supply rail, which is the converters' full scale, so its reading is clipped at the top
// code.
struct AxisFormation {
    int upper = 0;
    int lower = GROUND;
    bool current = false;
    bool rail = false;

    int readings() const { return lower == GROUND ? 1 : 2; }
    std::string_view unit() const { return current ? "mA" : "mV"; }
    // The axis' value from a point's codes, with the resistor for a current.
    double value(std::span<const int> codes, double ohms) const {
        const int high = codes[static_cast<std::size_t>(upper)];
        const int low = lower == GROUND ? 0 : codes[static_cast<std::size_t>(lower)];
        return current ? codes_to_ma(high, low, ohms) : codes_to_mv(high, low);
    }
    bool operator==(const AxisFormation&) const = default;
};

struct Formation {
    std::vector<int> channels; // read at every point, in this order
    AxisFormation x, y;
    bool operator==(const Formation&) const = default;

    // Whether x and y share a reading (so their scatter is correlated).
    bool shared() const;
};

// The resistors a curve's currents were measured through; 0 where an axis is a voltage.
struct AxisOhms {
    double x = 0, y = 0;
};

// The formations of the procedures.
// VA characteristic, component first: x = A0 - A1, y = A1 / R.
Formation va_formation();
// VA with the sense resistor first (NPN output's sweep): x = A1, y = (A0 - A1) / R.
Formation va_resistor_first_formation();
// Voltage transfer: x = A0, y = A1.
Formation vv_formation();
// NPN transfer: x = (A0 - A1) / Rb, y = (D12 - D11) / Rc with D12 on the rail.
Formation npn_transfer_formation();
// N-MOS transfer: x = A0, y = (D12 - D11) / Rd with D12 on the rail.
Formation nmos_transfer_formation();
// N-MOS output: x = A1, y = (A0 - A1) / Rd with A1 read a second time.
Formation nmos_output_formation();
// The custom sweep: the X source's readings, then the Y source's (CUSTOM_SOURCES indexes).
Formation custom_formation(int x_source, int y_source);

// The curve the readings form: one point per point of the readings. Empty when the readings do
// not hold what the formation reads.
Curve form_curve(const Formation& formation, const Readings& readings, AxisOhms ohms);

namespace detail {
// Appends point (x, y) formed from `codes`, taken at DAC 0 set-point `set_point`, with its codes.
void add_formed_point(Curve& curve, const Formation& formation, AxisOhms ohms, int set_point,
                      std::span<const int> codes, const PointSink& on_point);
} // namespace detail

} // namespace measure
