// Cards fitted to measured curves, proven by simulation.
//
// The simulated board's parts, measured in-process through the real procedures, give cards that
// ngspice, simulating them in netlists of the board's circuits, turns back into the measured
// curves: every measured point within 2 % of full scale (each axis in its own) of ngspice's curve.
//
// Curves that ngspice makes from known cards, read through the board's 12-bit converters, give
// those cards' values back within the uncertainties the fit states.

#include "board_curves.h"
#include "communication/operations.h"
#include "measure/conversions.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"
#include "sim/circuits.h"
#include "spice/card.h"
#include "spice/model.h"
#include "spice_board.h"
#include "support/configured_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using spice::CurveInput;
using spice_test::Converter;
using spice_test::netlist_of;
using spice_test::Sweep;

constexpr double SENSE_OHMS = 100.0, BASE_OHMS = 10000.0;

const spice::Origin ORIGIN{"vantrel", "test", "2000-01-01"};

// The card as a file holds it, with the netlist's parameter for the DAC 1 drive of an output curve.
std::string part_lib(const spice::Model& model, std::size_t index) {
    std::string text = spice::card_text(model, "PART", ORIGIN);
    const spice::CurveFit& c = model.curves[index];
    if (c.base_drive_mv) {
        text += ".param vbase=" + std::to_string(*c.base_drive_mv / 1000.0) + "\n";
    }
    if (c.input.gate_mv) {
        const double volts = measure::code_to_mv(communication::dac_code(*c.input.gate_mv)) / 1000.0;
        text += ".param vgate=" + std::to_string(volts) + "\n";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// The simulated parts.

std::unique_ptr<communication::SerialLink> board(const std::string& port, std::uint64_t seed = 1) {
    return testing_support::configured_board(port, seed);
}

CurveInput va(const std::string& port) {
    auto link = board(port);
    return {"va", measure::va_char(*link, 0, 3300, 10, SENSE_OHMS, false), SENSE_OHMS, 0, {}, 1, port, {}};
}
CurveInput npn_transfer(const std::string& port) {
    auto link = board(port);
    return {"npn-transfer",
            measure::npn_trans(*link, BASE_OHMS, 0, 3300, 10, SENSE_OHMS),
            SENSE_OHMS,
            BASE_OHMS,
            {},
            1,
            port,
            {}};
}
CurveInput npn_output(const std::string& port, double base_ma) {
    auto link = board(port);
    return {"npn-output", measure::npn_output(*link, BASE_OHMS, base_ma, 0, 3300, 10, SENSE_OHMS),
            SENSE_OHMS,   BASE_OHMS,
            {},           2,
            port,         {}};
}
CurveInput nmos_transfer(const std::string& port) {
    auto link = board(port);
    return {"nmos-transfer",
            measure::nmos_transf(*link, 0, 3300, 10, SENSE_OHMS),
            SENSE_OHMS,
            0,
            {},
            1,
            port,
            {}};
}
CurveInput nmos_output(const std::string& port, int gate_mv) {
    auto link = board(port);
    return {"nmos-output", measure::nmos_output(*link, gate_mv, 0, 3300, 10, SENSE_OHMS),
            SENSE_OHMS,    0,
            gate_mv,       2,
            port,          {}};
}

struct SimulatedPart {
    std::string label;
    std::function<std::vector<CurveInput>()> curves;
};

TEST(SimulatedParts, CardsSimulatedByNgspiceReproduceTheirCurves) {
    const std::vector<SimulatedPart> parts = {
        {"diode", [] { return std::vector{va("sim:diode")}; }},
        {"LED", [] { return std::vector{va("sim:led")}; }},
        {"N-MOS transfer", [] { return std::vector{nmos_transfer("sim:nmos")}; }},
        {"NPN transfer", [] { return std::vector{npn_transfer("sim:npn")}; }},
        {"N-MOS output", [] { return std::vector{nmos_output("sim:nmos-output", 1700)}; }},
        {"NPN output", [] { return std::vector{npn_output("sim:npn-output", 0.02)}; }},
        {"N-MOS transfer and output",
         [] {
             return std::vector{nmos_transfer("sim:nmos"), nmos_output("sim:nmos-output", 1700)};
         }},
        {"NPN transfer and output",
         [] {
             return std::vector{npn_transfer("sim:npn"), npn_output("sim:npn-output", 0.02)};
         }},
    };
    for (const SimulatedPart& part : parts) {
        SCOPED_TRACE(part.label);
        const std::vector<CurveInput> curves = part.curves();
        const spice::Model model = spice::fit_model(curves);
        ASSERT_TRUE(model.error.empty()) << model.error;
        for (std::size_t i = 0; i < model.curves.size(); ++i) {
            const std::string& m = model.curves[i].input.measurement;
            const Sweep sweep = spice_test::simulate(netlist_of(m), part_lib(model, i));
            if (sweep.nodes.empty()) {
                continue;
            }
            const spice::FitQuality q =
                spice::fit_quality(curves[i].curve, spice_test::exact_curve(m, sweep));
            std::printf("%-26s %-14s simulated by ngspice: largest %.2f %%, RMS %.2f %% of full scale\n",
                        part.label.c_str(), m.c_str(), q.max_percent, q.rms_percent);
            EXPECT_LE(q.max_percent, 2.0) << m << "\n" << spice::card_text(model, "PART", ORIGIN);
            EXPECT_EQ(q.points, curves[i].curve.x.size());
            // The card's own figures are the same: its circuits solve as ngspice's do.
            EXPECT_NEAR(model.curves[i].quality.max_percent, q.max_percent, 0.01);
            EXPECT_NEAR(model.curves[i].quality.rms_percent, q.rms_percent, 0.01);
        }
    }
}

// A curve as a CSV file gives it back: its values without the readings they were formed from.
CurveInput without_readings(CurveInput in) {
    in.curve.readings = {};
    return in;
}

TEST(SimulatedParts, WhatTheCurvesCannotDetermineIsLeftAtItsDefaultAndNamed) {
    struct Case {
        const char* label;
        std::vector<CurveInput> curves;
        std::vector<std::string> defaults;
    };
    const std::vector<Case> cases = {
        {"NPN transfer", {npn_transfer("sim:npn")}, {"VAF"}},
        {"NPN transfer from a CSV", {without_readings(npn_transfer("sim:npn"))}, {"IS", "VAF"}},
        {"NPN output", {npn_output("sim:npn-output", 0.02)}, {"IS", "BF", "IKF"}},
        // The simulated part's gain has no knee: with the Early effect from the output curve, the
        // transfer curve puts IKF at its bound.
        {"NPN transfer and output", {npn_transfer("sim:npn"), npn_output("sim:npn-output", 0.02)}, {"IKF"}},
        {"NPN transfer from a CSV and output",
         {without_readings(npn_transfer("sim:npn")), npn_output("sim:npn-output", 0.02)},
         {"IS", "IKF"}},
    };
    for (const Case& c : cases) {
        const spice::Model model = spice::fit_model(c.curves);
        ASSERT_TRUE(model.error.empty()) << c.label << ": " << model.error;
        const std::string text = spice::card_text(model, "Q1", ORIGIN);
        for (const spice::ModelValue& v : model.values) {
            const bool expected = std::find(c.defaults.begin(), c.defaults.end(), v.name) != c.defaults.end();
            EXPECT_EQ(!v.fitted, expected) << c.label << ": " << v.name;
            if (expected) {
                EXPECT_TRUE(v.note.starts_with("not determined") || v.note.starts_with("not resolved"))
                    << c.label << ": " << v.note;
                const std::string line = v.name == "IS"    ? "IS = 1e-16 A (SPICE's default)"
                                         : v.name == "BF"  ? "BF = 100 (SPICE's default)"
                                         : v.name == "IKF" ? "IKF = infinite: not"
                                                           : "VAF = infinite: not determined";
                EXPECT_NE(text.find(line), std::string::npos) << text;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Known cards, their curves made by ngspice and read through the board's converters.

struct Known {
    std::string name; // as the card names it
    double value;
};

struct KnownCard {
    std::string label;
    std::string card; // the .model line, named PART
    std::vector<Known> truth;
    // The curves to fit, read from ngspice's sweeps with one converter.
    std::vector<std::function<CurveInput(Converter&)>> curves;
};

std::string params(double vbase, double vgate) {
    return ".param vbase=" + std::to_string(vbase) + " vgate=" + std::to_string(vgate) + "\n";
}

// The curve ngspice makes of `card` in `measurement`'s circuit, read at the procedures' set-points.
std::function<CurveInput(Converter&)> reading(const std::string& measurement, const std::string& card,
                                              double vbase = 0, int gate_mv = 0) {
    const double vgate = measure::code_to_mv(communication::dac_code(gate_mv)) / 1000.0;
    auto sweep =
        std::make_shared<Sweep>(spice_test::simulate(netlist_of(measurement), params(vbase, vgate) + card));
    return [=](Converter& adc) {
        CurveInput in{measurement, {}, SENSE_OHMS, 0, {}, 1, "ngspice", {}};
        const Sweep& s = *sweep;
        if (s.nodes.empty()) {
            return in;
        }
        if (measurement == "va") {
            in.curve = spice_test::va_curve(s, adc, 10, SENSE_OHMS);
        } else if (measurement == "npn-transfer") {
            in.curve = spice_test::npn_transfer_curve(s, adc, 10, BASE_OHMS, SENSE_OHMS);
            in.base_ohms = BASE_OHMS;
        } else if (measurement == "npn-output") {
            in.curve = spice_test::npn_output_curve(s, adc, 10, SENSE_OHMS);
            in.base_ohms = BASE_OHMS;
            in.number = 2;
        } else if (measurement == "nmos-transfer") {
            in.curve = spice_test::nmos_transfer_curve(s, adc, 10, SENSE_OHMS);
        } else {
            in.curve = spice_test::nmos_output_curve(s, adc, 10, SENSE_OHMS);
            in.gate_mv = gate_mv;
            in.number = 2;
        }
        return in;
    };
}

KnownCard diode(const std::string& label, double is, double n, double rs) {
    char card[160];
    std::snprintf(card, sizeof card, ".model PART D(IS=%.9g N=%.9g RS=%.9g)", is, n, rs);
    return {label, card, {{"IS", is}, {"N", n}, {"RS", rs}}, {reading("va", card)}};
}

// The same diode measured twice (each read with its own converter noise), fitted as one card.
KnownCard diode_twice(const std::string& label, double is, double n, double rs) {
    KnownCard k = diode(label, is, n, rs);
    k.curves.push_back(k.curves.front());
    return k;
}

KnownCard nmos(const std::string& label, double vto, double kp, double lambda, int gate_mv, bool transfer,
               bool output) {
    char card[160];
    std::snprintf(card, sizeof card, ".model PART NMOS(LEVEL=1 VTO=%.9g KP=%.9g LAMBDA=%.9g)", vto, kp,
                  lambda);
    KnownCard k{label, card, {{"VTO", vto}, {"KP", kp}, {"LAMBDA", lambda}}, {}};
    if (transfer) {
        k.curves.push_back(reading("nmos-transfer", card));
    }
    if (output) {
        k.curves.push_back(reading("nmos-output", card, 0, gate_mv));
    }
    return k;
}

// Output curves at several gate voltages, as a family measures them.
KnownCard output_family(const std::string& label, double vto, double kp, double lambda,
                        const std::vector<int>& gates_mv) {
    KnownCard k = nmos(label, vto, kp, lambda, 0, false, false);
    for (int gate : gates_mv) {
        k.curves.push_back(reading("nmos-output", k.card, 0, gate));
    }
    return k;
}

KnownCard npn(const std::string& label, double is, double bf, double vaf, double vbase, bool transfer,
              bool output) {
    // A VAF of 0 is left out of the card: no Early effect.
    char card[160];
    std::snprintf(card, sizeof card, ".model PART NPN(IS=%.9g BF=%.9g%s)", is, bf,
                  vaf > 0 ? (" VAF=" + std::to_string(vaf)).c_str() : "");
    // VAF from output curves alone: a transfer curve leaves it at SPICE's default (infinite), and
    // its BF is then the gain at the curve's own Vce, which no true value states. IS from the base
    // voltages a transfer curve keeps.
    KnownCard k{label, card, {{"VAF", vaf > 0 && output ? vaf : INFINITY}}, {}};
    if (transfer) {
        k.truth.push_back({"IS", is});
        if (output || vaf == 0) {
            k.truth.push_back({"BF", bf});
        }
        k.curves.push_back(reading("npn-transfer", card));
    }
    if (output) {
        k.curves.push_back(reading("npn-output", card, vbase));
    }
    return k;
}

constexpr int NOISY_SEEDS = 5;
constexpr int NOISY_NEEDED = 4; // a 95 % interval may miss now and then, rarely twice in five

// Each true value lies within its stated uncertainty of the fitted one: always when the
// converters only truncate, and for most seeds with one step of Gaussian noise on every reading.
void check_known(const std::vector<KnownCard>& cards) {
    for (const KnownCard& k : cards) {
        SCOPED_TRACE(k.label);
        std::map<std::string, int> covered;
        for (int seed = 0; seed <= NOISY_SEEDS; ++seed) {
            const double noise = seed == 0 ? 0.0 : 1.0;
            Converter adc(noise, static_cast<std::uint64_t>(seed));
            std::vector<CurveInput> curves;
            for (const auto& read : k.curves) {
                curves.push_back(read(adc));
            }
            const spice::Model model = spice::fit_model(curves);
            ASSERT_TRUE(model.error.empty()) << model.error;
            for (const Known& t : k.truth) {
                const auto v = std::find_if(model.values.begin(), model.values.end(),
                                            [&](const spice::ModelValue& m) { return m.name == t.name; });
                ASSERT_NE(v, model.values.end()) << t.name;
                // A value at SPICE's default (RS or LAMBDA 0, VAF infinite) is right when the card
                // had that value; an infinite Early voltage is covered by a fitted one as long as
                // its interval reaches infinity.
                const bool ok = !v->fitted            ? v->value == t.value
                                : std::isinf(t.value) ? v->uncertainty >= v->value
                                                      : std::fabs(v->value - t.value) <= v->uncertainty;
                if (seed == 0) {
                    EXPECT_TRUE(ok) << t.name << " = " << v->value << " ± " << v->uncertainty << ", true "
                                    << t.value;
                } else {
                    covered[t.name] += ok;
                }
            }
        }
        for (const Known& t : k.truth) {
            EXPECT_GE(covered[t.name], NOISY_NEEDED)
                << t.name << " with noise: covered " << covered[t.name] << " of " << NOISY_SEEDS;
        }
    }
}

TEST(KnownCards, Diodes) {
    check_known({diode("small-signal diode", 2.52e-9, 1.752, 0.568), diode("LED", 1e-18, 2.0, 5.0),
                 diode("Schottky", 5e-6, 1.05, 1.5), diode("rectifier", 14.1e-9, 1.984, 0.0339),
                 diode("no series resistance", 1e-14, 1.0, 0.0),
                 diode_twice("small-signal diode, measured twice", 2.52e-9, 1.752, 0.568)});
}

TEST(KnownCards, Nmos) {
    check_known({
        nmos("transfer and output, VTO 1.5 KP 0.2 L 0.02", 1.5, 0.2, 0.02, 1700, true, true),
        nmos("transfer, VTO 1.5 KP 0.2 L 0.02", 1.5, 0.2, 0.02, 1700, true, false),
        nmos("output, VTO 1.5 KP 0.2 L 0.02", 1.5, 0.2, 0.02, 1700, false, true),
        nmos("transfer and output, VTO 0.9 KP 0.15 L 0.05", 0.9, 0.15, 0.05, 1300, true, true),
        nmos("transfer and output, VTO 2.2 KP 0.02 L 0.01", 2.2, 0.02, 0.01, 3000, true, true),
        nmos("output, VTO 2.2 KP 0.02 L 0.01", 2.2, 0.02, 0.01, 3000, false, true),
        nmos("transfer and output, VTO 1.2 KP 0.1 L 0", 1.2, 0.1, 0.0, 2000, true, true),
        output_family("outputs at 1.7, 2.0 and 2.4 V, VTO 1.5 KP 0.2 L 0.02", 1.5, 0.2, 0.02,
                      {1700, 2000, 2400}),
    });
}

TEST(KnownCards, Npn) {
    check_known({
        npn("transfer and output, BF 300 VAF 100", 1e-14, 300, 100, 0.85, true, true),
        npn("transfer, BF 300 VAF 100", 1e-14, 300, 100, 0.85, true, false),
        npn("output, BF 300 VAF 100", 1e-14, 300, 100, 0.85, false, true),
        npn("transfer and output, BF 120 VAF 60", 5e-15, 120, 60, 1.0, true, true),
        npn("transfer and output, BF 450 VAF 200", 2e-14, 450, 200, 0.8, true, true),
        npn("transfer and output, BF 80, no Early effect", 1e-16, 80, 0, 0.9, true, true),
    });
}

} // namespace

// Small-signal NPNs whose gain changes with current (recombination current ISE/NE at low
// currents, high injection IKF at high ones, base resistance RB), as published cards describe
// them, at two base and collector resistor sets. IS from the base voltages lies within its
// interval of the part's; VAF is left at its default, and with an output curve beside the transfer
// curve it is the output curve's, within its interval of the part's. The card of three values holds the gain
// constant along a transfer curve: where the part's gain changes more than the card can follow
// (the general-purpose part over the wide current range of 10 kohm / 100 ohm) its largest
// deviation exceeds 2 % of full scale, which the front ends then say in a warning.
TEST(KnownCards, GummelPoonNpns) {
    struct Part {
        const char* label;
        const char* card;
        double is, vaf;
    };
    const Part parts[] = {
        {"general-purpose, BF 416 VAF 74",
         ".model PART NPN(IS=6.734e-15 BF=416.4 NF=1 ISE=6.734e-15 NE=1.259 IKF=0.06678 VAF=74.03 BR=0.7371 "
         "RB=10)",
         6.734e-15, 74.03},
        {"switching, BF 256 VAF 63",
         ".model PART NPN(IS=1.4e-14 BF=255.9 NF=1 ISE=1.4e-14 NE=1.307 IKF=0.2847 VAF=63 BR=6.092 RB=10)",
         1.4e-14, 63.0},
    };
    struct Resistors {
        double base, collector;
    };
    const Resistors sets[] = {{10000, 100}, {47000, 220}};
    // Whether the card is expected within 2 %, part by part, set by set.
    const bool reproduces[2][2] = {{true, true}, {true, true}};
    for (std::size_t pi = 0; pi < std::size(parts); ++pi) {
        const Part& part = parts[pi];
        for (std::size_t ri = 0; ri < std::size(sets); ++ri) {
            const Resistors& r = sets[ri];
            SCOPED_TRACE(std::string(part.label) + ", " + std::to_string(r.base) + "/" +
                         std::to_string(r.collector) + " ohm");
            const std::string lib = params(0.85, 0) + part.card;
            const std::map<std::string, std::string> resistors{{"RBASE", std::to_string(r.base)},
                                                               {"RCOLL", std::to_string(r.collector)}};
            const Sweep transfer = spice_test::simulate(netlist_of("npn-transfer"), lib, resistors);
            if (transfer.nodes.empty()) {
                GTEST_SKIP() << "ngspice is not available";
            }
            Converter adc(0.0, 0);
            CurveInput t{"npn-transfer", {}, r.collector, r.base, {}, 1, "ngspice", {}};
            t.curve = spice_test::npn_transfer_curve(transfer, adc, 10, r.base, r.collector);
            const spice::Model model = spice::fit_model({t});
            ASSERT_TRUE(model.error.empty()) << model.error;
            const spice::FitQuality q = model.curves.at(0).quality;
            std::printf("%-34s %5.0f/%3.0f ohm  transfer card: largest %.2f %%\n", part.label, r.base,
                        r.collector, q.max_percent);
            const std::string text = spice::card_text(model, "PART", ORIGIN);
            // The card's own figure is ngspice's: its knee (IKF) bends the curve as ngspice's does.
            const Sweep card =
                spice_test::simulate(netlist_of("npn-transfer"), part_lib(model, 0), resistors);
            const spice::FitQuality by_ngspice = spice::fit_quality(
                t.curve, spice_test::exact_curve("npn-transfer", card, r.collector, r.base));
            EXPECT_NEAR(q.max_percent, by_ngspice.max_percent, 0.01) << text;
            EXPECT_EQ(q.max_percent <= spice::MISS_PERCENT, reproduces[pi][ri]) << text;
            const spice::ModelValue& is = model.values.at(0);
            ASSERT_EQ(is.name, "IS");
            EXPECT_TRUE(is.fitted) << text;
            EXPECT_LE(std::fabs(is.value - part.is), is.uncertainty) << text;
            const spice::ModelValue& vaf = model.values.at(2);
            EXPECT_FALSE(vaf.fitted) << text;

            // An output curve at about 10 uA of base current.
            const Sweep output = spice_test::simulate(netlist_of("npn-output"),
                                                      params(0.65 + 1e-5 * r.base, 0) + part.card, resistors);
            CurveInput o{"npn-output", {}, r.collector, r.base, {}, 2, "ngspice", {}};
            o.curve = spice_test::npn_output_curve(output, adc, 10, r.collector);
            const spice::Model both = spice::fit_model({t, o});
            ASSERT_TRUE(both.error.empty()) << both.error;
            const std::string both_text = spice::card_text(both, "PART", ORIGIN);
            const spice::ModelValue& early = both.values.at(2);
            EXPECT_TRUE(early.fitted) << both_text;
            EXPECT_LE(std::fabs(early.value - part.vaf), early.uncertainty) << both_text;
            const spice::ModelValue& both_is = both.values.at(0);
            EXPECT_LE(std::fabs(both_is.value - part.is), both_is.uncertainty) << both_text;
        }
    }
}
