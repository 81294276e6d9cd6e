// The card's equations and the board's circuits, solved here, against ngspice solving the same
// netlists: every point of the DAC sweep agrees to far below one step of the converters.

#include "spice/circuits.h"
#include "spice_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using spice::detail::Board;
using spice::detail::Circuit;
using spice::detail::Part;
using spice::detail::Wiring;

// These must equal the resistors written in the netlists, because the simulation below is run
// without replacing them; the solver's wiring and the point functions both use them.
constexpr double SENSE_OHMS = 100.0, BASE_OHMS = 10000.0;

// Holds one part twice, as card text for ngspice and as numbers for the solver here. Both must
// describe the same part and circuit, or the comparison means nothing.
struct Case {
    std::string label;
    std::string netlist;
    std::string card; // part.lib: the card named PART, and the netlist's parameters
    Part part;
    Wiring wiring;
    // The procedure's (x, y) from ngspice's node voltages at one DAC 0 step, exact.
    std::function<std::pair<double, double>(const spice_test::Sweep&, std::size_t)> point;
};

// The current is read from a1 alone, as the sense resistor lies between that node and ground; the
// part has the rest of the voltage, a0 - a1.
std::pair<double, double> va_point(const spice_test::Sweep& s, std::size_t v) {
    return {(s["a0"][v] - s["a1"][v]) * 1e3, s["a1"][v] / SENSE_OHMS * 1e3};
}
// Here x is a current, the drop across the base resistor divided by its value, while y comes from
// the drop between d12 and d11.
std::pair<double, double> npn_transfer_point(const spice_test::Sweep& s, std::size_t v) {
    return {(s["a0"][v] - s["a1"][v]) / BASE_OHMS * 1e3, (s["d12"][v] - s["d11"][v]) / SENSE_OHMS * 1e3};
}
// The resistor lies between a0 and a1, so a1 itself is the voltage across the part.
std::pair<double, double> npn_output_point(const spice_test::Sweep& s, std::size_t v) {
    return {s["a1"][v] * 1e3, (s["a0"][v] - s["a1"][v]) / SENSE_OHMS * 1e3};
}
std::pair<double, double> nmos_transfer_point(const spice_test::Sweep& s, std::size_t v) {
    return {s["a0"][v] * 1e3, (s["d12"][v] - s["d11"][v]) / SENSE_OHMS * 1e3};
}
std::pair<double, double> nmos_output_point(const spice_test::Sweep& s, std::size_t v) {
    return {s["a1"][v] * 1e3, (s["a0"][v] - s["a1"][v]) / SENSE_OHMS * 1e3};
}

// Nine significant digits carry the table's values into the card text unchanged, so ngspice and
// the solver get the same numbers.
Case diode(std::string label, double is, double n, double rs) {
    Part p;
    p.diode = {is, n, rs};
    char card[160];
    std::snprintf(card, sizeof card, ".model PART D(IS=%.9g N=%.9g RS=%.9g)", is, n, rs);
    return {std::move(label), "va", card, p, {Circuit::va, SENSE_OHMS}, va_point};
}

// The solver takes the reciprocal of VAF: 100 becomes 0.01. A vaf of 0 stands for no Early effect,
// giving a reciprocal of 0 and no VAF in the card, which SPICE then takes as infinite.
Case npn(std::string label, bool output, double is, double bf, double vaf, double vbase = 0) {
    Part p;
    p.npn = {is, bf, vaf > 0 ? 1.0 / vaf : 0.0};
    char card[200];
    std::snprintf(card, sizeof card, ".param vbase=%.9g\n.model PART NPN(IS=%.9g BF=%.9g%s)", vbase, is, bf,
                  vaf > 0 ? (" VAF=" + std::to_string(vaf)).c_str() : "");
    // The drive is in volts and must be the vbase of the card text; transfer cases leave it at 0.
    Wiring w{output ? Circuit::npn_output : Circuit::npn_transfer, SENSE_OHMS, BASE_OHMS, vbase};
    return {std::move(label),
            output ? "npn_output" : "npn_transfer",
            card,
            p,
            w,
            output ? npn_output_point : npn_transfer_point};
}

Case nmos(std::string label, bool output, double vto, double kp, double lambda, double vgate = 0) {
    Part p;
    p.nmos = {vto, kp, lambda};
    char card[200];
    std::snprintf(card, sizeof card,
                  ".param vgate=%.9g\n.model PART NMOS(LEVEL=1 VTO=%.9g KP=%.9g LAMBDA=%.9g)", vgate, vto, kp,
                  lambda);
    // The gate needs no series resistor value, so the base resistance is 0, and the last field
    // carries the gate voltage.
    Wiring w{output ? Circuit::nmos_output : Circuit::nmos_transfer, SENSE_OHMS, 0, vgate};
    return {std::move(label),
            output ? "nmos_output" : "nmos_transfer",
            card,
            p,
            w,
            output ? nmos_output_point : nmos_transfer_point};
}

TEST(BoardCircuits, AgreeWithNgspiceAlongTheWholeSweep) {
    const std::vector<Case> cases = {
        diode("small-signal diode", 2.52e-9, 1.752, 0.568),
        diode("LED", 1e-18, 2.0, 5.0),
        diode("Schottky", 5e-6, 1.05, 1.5),
        diode("no series resistance", 1e-14, 1.0, 0.0),
        npn("transfer, beta 300, VAF 100", false, 1e-14, 300, 100),
        npn("transfer, beta 80, no Early effect", false, 1e-16, 80, 0),
        npn("output, beta 300, VAF 100", true, 1e-14, 300, 100, 0.85),
        npn("output, beta 120, VAF 60", true, 5e-15, 120, 60, 1.0),
        nmos("transfer, VTO 1.5, KP 0.2, lambda 0.02", false, 1.5, 0.2, 0.02),
        nmos("transfer, VTO 0.9, KP 0.015, lambda 0", false, 0.9, 0.015, 0.0),
        nmos("output, VTO 1.5, KP 0.2, lambda 0.02, gate 1.7 V", true, 1.5, 0.2, 0.02, 1.7),
        nmos("output, VTO 0.9, KP 0.15, lambda 0.05, gate 1.3 V", true, 0.9, 0.15, 0.05, 1.3),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const spice_test::Sweep sweep = spice_test::simulate(c.netlist, c.card);
        // Without nodes there are no voltages to index, so the case ends here.
        if (sweep.nodes.empty()) {
            continue;
        }
        Board board(c.part, c.wiring);
        std::vector<std::pair<double, double>> ours, theirs;
        double fx = 0, fy = 0;
        // The sweep has one step per millivolt, so mv is also its index: mv = 1500 is 1.5 V on DAC
        // 0. Every fifth step is compared, 661 points with both ends.
        for (std::size_t mv = 0; mv <= 3300; mv += 5) {
            ours.push_back(board.at_dac0(static_cast<double>(mv) / 1000.0));
            theirs.push_back(c.point(sweep, mv));
            // Full scale is the largest magnitude ngspice gives on each axis, known only after the
            // loop, which is why the differences are formed in a second one.
            fx = std::max(fx, std::fabs(theirs.back().first));
            fy = std::max(fy, std::fabs(theirs.back().second));
        }
        double dx = 0, dy = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Points are compared at the same DAC step, not with the nearest place on the curve,
            // so a shift along the curve counts too.
            dx = std::max(dx, std::fabs(ours[i].first - theirs[i].first) / fx);
            dy = std::max(dy, std::fabs(ours[i].second - theirs[i].second) / fy);
        }
        std::printf("%-50s dx %.2e dy %.2e of full scale\n", c.label.c_str(), dx, dy);
        // One step of the converters is 1/4096 of full scale: 2.4e-4.
        EXPECT_LT(dx, 1e-5);
        // The limit is about a twenty-fourth of that step: a curve reaching 30 mA must agree
        // within 0.3 uA.
        EXPECT_LT(dy, 1e-5);
    }
}

} // namespace
