// The simulated parts, measured in-process through the real procedures: every extracted value lies
// within its stated uncertainty of the part's true value. Where the circuit itself moves a value
// (the collector resistor sets the plateau, the drain resistor the gate voltage at which the
// transconductance peaks, lambda the apparent K), the truth is what the noiseless circuit does:
// the same extraction on the circuit's exact curve.

#include "analysis/analysis.h"
#include "communication/commands.h"
#include "communication/operations.h"
#include "expect.h"
#include "measure/conversions.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"
#include "sim/circuits.h"
#include "sim/devices.h"
#include "sim/sim.h"

#include "support/configured_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

using namespace communication;
using analysis::CurveContext;
using analysis::extract_parameters;
using analysis_test::find;

constexpr double VT_MV = sim::THERMAL_VOLTAGE * 1000.0;

std::unique_ptr<SerialLink> configured(const std::string& port, std::uint64_t seed = 1) {
    return testing_support::configured_board(port, seed);
}

// A buffered DAC output at a set-point, as the board drives it.
sim::Source dac(int millivolts) {
    return {std::clamp(3.3 * dac_code(millivolts) / DAC_CODES, 0.2, 3.1), 15.0};
}

// The circuit's exact curve over the sweep, with the procedure's formula for (x, y) from the pins.
measure::Curve exact(const std::string& name, int dac1_mv, int start, int stop, int step,
                     const std::function<std::pair<double, double>(const sim::Solution&)>& point) {
    auto circuit = sim::make_circuit(name);
    measure::Curve c;
    for (int v = start; v < stop; v += step) {
        const auto [x, y] = point(circuit->solve(dac(v), dac(dac1_mv)));
        c.x.push_back(x);
        c.y.push_back(y);
    }
    return c;
}

struct Truth {
    const char* name;
    double value;
};

void expect_within(const std::vector<analysis::Parameter>& ps, const std::vector<Truth>& truths) {
    for (const Truth& t : truths) {
        const auto& p = find(ps, t.name);
        ASSERT_TRUE(p.value) << t.name << ": " << p.note;
        EXPECT_LE(std::fabs(*p.value - t.value), p.uncertainty)
            << t.name << " = " << *p.value << " ± " << p.uncertainty << " " << p.unit << ", true " << t.value;
    }
}

double diode_mv(const numerics::Diode& d, double ma) {
    return d.n * VT_MV * std::log(ma * 1e-3 / d.is + 1.0) + ma * d.rs;
}

std::vector<Truth> diode_truth(const numerics::Diode& d) {
    return {{"vf_1mA", diode_mv(d, 1)},  {"vf_10mA", diode_mv(d, 10)},
            {"ideality", d.n},           {"saturation_current", d.is},
            {"series_resistance", d.rs}, {"dynamic_resistance_1mA", d.n * VT_MV + d.rs}};
}

TEST(SimulatedParts, TwoTerminalPartsGiveTheirModelsParameters) {
    struct Case {
        const char* port;
        const char* model;
        std::vector<Truth> truth;
    };
    const std::vector<Case> cases = {
        {"sim:resistor", "linear", {{"resistance", sim::COMPONENT_OHMS}}},
        {"sim:diode", "diode", diode_truth(sim::SMALL_SIGNAL_DIODE)},
        {"sim:led", "diode", diode_truth(sim::RED_LED)},
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.port) + " seed " + std::to_string(seed));
            auto link = configured(c.port, seed);
            const auto curve = measure::va_char(*link, 0, 3300, 10, sim::SENSE_OHMS, false);
            const auto ps = extract_parameters(curve, {"va", 1, 1, sim::SENSE_OHMS});
            ASSERT_FALSE(ps.empty());
            EXPECT_EQ(ps.front().model, c.model);
            expect_within(ps, c.truth);
        }
    }
}

TEST(SimulatedParts, NpnTransferGainIsTheModelsGainWhereItIsStated) {
    auto link = configured("sim:npn");
    const auto curve = measure::npn_trans(*link, sim::BASE_OHMS, 0, 3300, 10, sim::COLLECTOR_OHMS);
    CurveContext context{"npn-transfer", 1, 1, sim::COLLECTOR_OHMS};
    context.x_sense_ohms = sim::BASE_OHMS;
    const auto ps = extract_parameters(curve, context);
    // The model's own Ic/Ib at the base current each value is stated at ("at Ib = 0.0512 mA"),
    // with the collector voltage that gain leaves across the collector resistor.
    std::vector<Truth> truth;
    for (const char* name : {"gain", "gain_min", "gain_max"}) {
        const std::string& note = find(ps, name).note;
        const auto at = note.find("Ib = ");
        ASSERT_NE(at, std::string::npos) << note;
        const double ib = std::strtod(note.c_str() + at + 5, nullptr) / 1000.0;
        double gain = 300;
        for (int i = 0; i < 50; ++i) {
            gain = sim::SMALL_SIGNAL_NPN.gain_at(ib, sim::RAIL_VOLTS - gain * ib * sim::COLLECTOR_OHMS,
                                                 sim::ROOM);
        }
        truth.push_back({name, gain});
    }
    expect_within(ps, truth);
}

TEST(SimulatedParts, NpnOutputPlateauEarlyVoltageAndSaturation) {
    // npn_output in its steps, to learn the base drive its search settled at.
    auto link = configured("sim:npn-output");
    const double base_ma = 0.02;
    measure::ReadingPair base{read_voltage(*link, 2), read_voltage(*link, 3)};
    const int applied =
        measure::base_current_search(*link, base_ma, sim::BASE_OHMS, 1, 2, 3, measure::SCALE_4096, base);
    ASSERT_GT(applied, 0);
    const int drive = static_cast<int>(base_ma * sim::BASE_OHMS) + 500 + applied - 1;
    const auto curve = measure::va_char(*link, 0, 3300, 10, sim::COLLECTOR_OHMS, true);
    const CurveContext context{"npn-output", 1, 1, sim::COLLECTOR_OHMS};
    const auto ps = extract_parameters(curve, context);

    const auto truth_curve = exact("npn-output", drive, 1, 3300, 10, [](const sim::Solution& s) {
        return std::pair{s.adc_volts[1] * 1000.0,
                         (s.adc_volts[0] - s.adc_volts[1]) * 1000.0 / sim::COLLECTOR_OHMS};
    });
    const auto truth = extract_parameters(truth_curve, context);
    // Ic = beta Ib (1 + (Vce - Vbe) / VA): the line meets zero at Vce = Vbe - VA.
    const double vbe = sim::make_circuit("npn-output")->solve(dac(2000), dac(drive)).adc_volts[3];
    expect_within(ps, {{"plateau_current", *find(truth, "plateau_current").value},
                       {"vce_sat", *find(truth, "vce_sat").value},
                       {"early_voltage", 1.0 / sim::SMALL_SIGNAL_NPN.inv_vaf - vbe}});
}

TEST(SimulatedParts, NmosTransferThresholdAndSquareLaw) {
    const CurveContext context{"nmos-transfer", 1, 1, sim::DRAIN_OHMS};
    const numerics::Nmos& m = sim::LOGIC_LEVEL_NMOS;
    // The gate voltage at which the drain current is 1 mA, with the drain resistor's drop.
    double lo = 1.0, hi = 2.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (m.drain(mid, sim::RAIL_VOLTS - 1e-3 * sim::DRAIN_OHMS, sim::ROOM).value < 1e-3 ? lo : hi) = mid;
    }
    // The circuit's steepest slope, from its curve at every millivolt.
    const auto fine = exact("nmos", 0, 0, 3300, 1, [](const sim::Solution& s) {
        return std::pair{s.adc_volts[0] * 1000.0,
                         (s.adc_volts[2] - s.adc_volts[3]) * 1000.0 / sim::DRAIN_OHMS};
    });
    // Coarse steps move the single-point threshold only within its interval.
    for (const int step : {10, 100}) {
        SCOPED_TRACE("step " + std::to_string(step));
        auto link = configured("sim:nmos");
        const auto curve = measure::nmos_transf(*link, 0, 3300, step, sim::DRAIN_OHMS);
        const auto ps = extract_parameters(curve, context);
        double gm = 0;
        for (std::size_t i = 1; i < fine.x.size() && fine.x[i] <= curve.x.back(); ++i) {
            if (fine.x[i] > fine.x[i - 1]) { // the DAC holds its last 0.2 V at either end
                gm = std::max(gm, (fine.y[i] - fine.y[i - 1]) / (fine.x[i] - fine.x[i - 1]) * 1000.0);
            }
        }
        // The model's own threshold and K: lambda is fitted from the fall of Vds along the
        // sweep, and the soft onset (the model's subthreshold tail) is eased in rather than read
        // as the law.
        expect_within(
            ps, {{"vth", m.vto * 1000.0}, {"k", m.kp * 1000.0}, {"vth_cc", lo * 1000.0}, {"gm_max", gm}});
    }
}

TEST(SimulatedParts, NmosOutputOnResistanceLambdaAndSaturationCurrent) {
    auto link = configured("sim:nmos-output");
    const int gate_mv = 1700;
    const auto curve = measure::nmos_output(*link, gate_mv, 0, 3300, 10, sim::DRAIN_OHMS);
    const CurveContext context{"nmos-output", 1, 1, sim::DRAIN_OHMS};
    const auto ps = extract_parameters(curve, context);
    const auto truth = extract_parameters(exact("nmos-output", gate_mv, 0, 3300, 10,
                                                [](const sim::Solution& s) {
                                                    return std::pair{s.adc_volts[1] * 1000.0,
                                                                     (s.adc_volts[0] - s.adc_volts[1]) *
                                                                         1000.0 / sim::DRAIN_OHMS};
                                                }),
                                          context);
    const double gate = dac(gate_mv).volts;
    expect_within(ps, {{"ron", 1.0 / sim::LOGIC_LEVEL_NMOS.drain(gate, 1e-9, sim::ROOM).slope},
                       {"lambda", sim::LOGIC_LEVEL_NMOS.lambda},
                       {"saturation_current", *find(truth, "saturation_current").value}});
}

} // namespace
