/*
 * Converts an ngspice sweep's node voltages into the curve a measurement would form from them,
 * point by point, and maps a measurement's name to its netlist's.
 */
#include "board_curves.h"

namespace spice_test {

std::string netlist_of(const std::string& measurement) {
    std::string name = measurement;
    for (char& c : name) {
        c = c == '-' ? '_' : c;
    }
    return name;
}

measure::Curve exact_curve(const std::string& measurement, const Sweep& s, double sense_ohms,
                           double base_ohms) {
    measure::Curve c;
    const std::size_t n = s["a0"].size();
    for (std::size_t v = 0; v < n; ++v) {
        double x = 0, y = 0;
        if (measurement == "va") {
            x = s["a0"][v] - s["a1"][v], y = s["a1"][v] / sense_ohms;
        } else if (measurement == "npn-transfer") {
            x = (s["a0"][v] - s["a1"][v]) / base_ohms, y = (s["d12"][v] - s["d11"][v]) / sense_ohms;
        } else if (measurement == "npn-output" || measurement == "nmos-output") {
            x = s["a1"][v], y = (s["a0"][v] - s["a1"][v]) / sense_ohms;
        } else {
            // Taken by nmos-transfer and by any name not matched above; x is the whole voltage of
            // node a0.
            x = s["a0"][v], y = (s["d12"][v] - s["d11"][v]) / sense_ohms;
        }
        // Volts and amperes become mV and mA: 0.1 V across a 10 kohm base resistor is 1e-5 A,
        // stored as 0.01.
        c.x.push_back(x * 1e3);
        c.y.push_back(y * 1e3);
    }
    return c;
}

} // namespace spice_test
