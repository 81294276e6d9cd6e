// Curves made from the models themselves, without noise: each extraction returns the model's own
// parameters within their uncertainty (the analysis reads every point as the board's converters
// would have given it, a fraction of a code from the exact value), and a curve that cannot
// support a value gets none.

#include "analysis/analysis.h"
#include "expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

using analysis::CurveContext;
using analysis::extract_parameters;
using analysis_test::find;

constexpr double VT = 25.852; // mV

measure::Curve sampled(double from, double to, double step, const std::function<double(double)>& f) {
    measure::Curve c;
    for (double x = from; x < to; x += step) {
        c.x.push_back(x);
        c.y.push_back(f(x));
    }
    return c;
}

// A diode given by its current, far above Is: V = n Vt ln(I / Is) + I Rs at logarithmically spaced
// currents.
measure::Curve diode(double n, double is_ma, double rs) {
    measure::Curve c;
    for (int k = -10; k <= 15; ++k) {
        const double i = std::pow(10.0, k / 10.0);
        c.x.push_back(n * VT * std::log(i / is_ma) + i * rs);
        c.y.push_back(i);
    }
    return c;
}

struct Expected {
    const char* name;
    double value;
};

struct Case {
    const char* label;
    CurveContext context;
    measure::Curve curve;
    const char* model;
    std::vector<Expected> expected;
};

std::vector<Case> cases() {
    const double n = 1.752, is_ma = 2.52e-6, rs = 0.568;
    const double vf1 = n * VT * std::log(1.0 / is_ma) + rs;
    const double vf10 = n * VT * std::log(10.0 / is_ma) + 10.0 * rs;
    // Square law in mA and mV: K = 0.2 A/V^2 is 2e-4 mA/mV^2. In the transfer set-up the drain
    // hangs from the 3.3 V rail through 100 ohm: saturated while Vds = 3300 - 100 Id stays above
    // the overdrive, then in the linear region.
    const double k = 2e-4, vth = 1500.0, vov = 200.0, lambda = 2e-5;
    auto square = [=](double v) {
        const double od = std::max(v - vth, 0.0);
        double lo = 0, hi = 33;
        for (int i = 0; i < 80; ++i) {
            const double id = (lo + hi) / 2, vds = 3300 - 100 * id;
            const double law = vds >= od ? k / 2 * od * od : k * (od * vds - vds * vds / 2);
            (law > id ? lo : hi) = id;
        }
        return lo;
    };
    // It leaves saturation where 3300 - 100 K/2 od^2 = od; the curve is steepest there.
    const double edge = (-1 + std::sqrt(1 + 4 * 100 * k / 2 * 3300)) / (2 * 100 * k / 2);
    auto output = [=](double v) {
        return v < vov ? k * (vov * v - v * v / 2) : k / 2 * vov * vov * (1 + lambda * v);
    };
    // An output characteristic rising linearly into a plateau with a 50 V Early slope.
    auto npn_out = [](double v) { return 6.0 * (1 + v / 50000.0) * std::min(1.0, v / 200.0); };
    return {
        {"diode",
         {"va", 1, 1, 100},
         diode(n, is_ma, rs),
         "diode",
         {{"vf_1mA", vf1},
          {"vf_10mA", vf10},
          {"ideality", n},
          {"saturation_current", 2.52e-9},
          {"series_resistance", rs},
          {"dynamic_resistance_1mA", n * VT + rs}}},
        {"resistor with an offset",
         {"va", 1, 1, 100},
         sampled(1, 3300, 10, [](double v) { return v / 1000 + 0.05; }),
         "linear",
         {{"resistance", 1000}}},
        {"transfer saturating at 30 mA",
         {"npn-transfer", 1, 1, 100, 1.0, 10000},
         sampled(0.001, 0.3, 0.002, [](double ib) { return std::min(250 * ib, 30.0); }),
         "active-region",
         {{"gain", 250}, {"gain_min", 250}, {"gain_max", 250}}},
        {"output with a 50 V Early voltage",
         {"npn-output", 1, 1, 100},
         sampled(0, 3300, 10, npn_out),
         "active-region",
         {{"early_voltage", 50}}},
        {"square-law transfer",
         {"nmos-transfer", 1, 1, 100},
         sampled(0, 3300, 10, square),
         "",
         {{"vth", vth}, {"vth_cc", 1600}, {"k", 200}, {"gm_max", k * edge * 1000}}},
        {"square-law output",
         {"nmos-output", 1, 1, 100},
         sampled(0, 3300, 5, output),
         "",
         {{"ron", 1 / (k * vov)}, {"lambda", lambda * 1000}}},
    };
}

TEST(ExactCurves, GiveTheirOwnParameters) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.label);
        const auto ps = extract_parameters(c.curve, c.context, 3);
        for (const auto& p : ps) {
            EXPECT_EQ(p.curve, 3);
        }
        for (const Expected& e : c.expected) {
            const auto& p = find(ps, e.name);
            ASSERT_TRUE(p.value) << e.name << ": " << p.note;
            EXPECT_GT(p.uncertainty, 0) << e.name;
            EXPECT_LE(std::fabs(*p.value - e.value), p.uncertainty)
                << e.name << " = " << *p.value << " ± " << p.uncertainty << ", true " << e.value;
            if (*c.model) {
                EXPECT_EQ(p.model, c.model) << e.name;
            }
        }
    }
}

TEST(ExactCurves, OutputPlateauAndSaturationVoltageAreReadOffTheFlatPart) {
    auto npn_out = [](double v) { return 6.0 * (1 + v / 50000.0) * std::min(1.0, v / 200.0); };
    const auto ps = extract_parameters(sampled(0, 3300, 10, npn_out), {"npn-output", 1, 1, 100});
    const auto& plateau = find(ps, "plateau_current");
    ASSERT_TRUE(plateau.value);
    EXPECT_GT(*plateau.value, npn_out(400));
    EXPECT_LT(*plateau.value, npn_out(3290));
    // On the ramp Ic = 6 (1 + V/50000) V/200; where it meets 90 % of the plateau:
    const double level = 0.9 * *plateau.value;
    double lo = 0, hi = 200;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (npn_out(mid) < level ? lo : hi) = mid;
    }
    const auto& vce_sat = find(ps, "vce_sat");
    ASSERT_TRUE(vce_sat.value);
    // Read as the board reads it: the voltage a quarter code (0.2 mV) above its code.
    EXPECT_NEAR(*vce_sat.value, lo, vce_sat.uncertainty);
}

// The multipliers say how a curve is shown; the parameters are read off it as measured.
TEST(ExactCurves, MultipliersDoNotChangeTheParameters) {
    const measure::Curve c = diode(1.752, 2.52e-6, 0.568);
    const auto plain = extract_parameters(c, {"va", 1, 1, 100});
    const auto shown_otherwise = extract_parameters(c, {"va", 0.001, 2.0, 100});
    ASSERT_EQ(analysis_test::names(plain), analysis_test::names(shown_otherwise));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_TRUE(plain[i].value && shown_otherwise[i].value) << plain[i].name;
        EXPECT_EQ(*shown_otherwise[i].value, *plain[i].value) << plain[i].name;
    }
}

// Curves that cannot support a value: each parameter is listed, without a number, with a reason.
struct Unsupported {
    const char* label;
    CurveContext context;
    measure::Curve curve;
    std::vector<std::string> missing;
};

TEST(ExactCurves, UnsupportedValuesAreNotAvailableWithAReason) {
    const measure::Curve flat = sampled(1, 3300, 10, [](double) { return 0.0; });
    const measure::Curve constant = sampled(0, 3300, 10, [](double v) { return std::min(5.0, v / 40); });
    const measure::Curve diode_low = diode(1.752, 2.52e-6, 0.568);
    const std::vector<Unsupported> table = {
        {"open circuit", {"va", 1, 1, 100}, flat, {"resistance"}},
        {"no sense resistor", {"va", 1, 1, 0}, diode_low, {"resistance"}},
        {"no base resistor",
         {"npn-transfer", 1, 1, 100},
         sampled(0.001, 0.1, 0.002, [](double ib) { return 250 * ib; }),
         {"gain", "gain_min", "gain_max"}},
        {"perfectly flat plateau", {"npn-output", 1, 1, 100}, constant, {"early_voltage"}},
        {"still rising",
         {"nmos-output", 1, 1, 100},
         sampled(0, 3300, 10, [](double v) { return v / 100; }),
         {"lambda", "saturation_current"}},
        {"never conducting", {"nmos-transfer", 1, 1, 100}, flat, {"vth", "vth_cc", "k"}},
    };
    for (const Unsupported& u : table) {
        SCOPED_TRACE(u.label);
        const auto ps = extract_parameters(u.curve, u.context);
        for (const std::string& name : u.missing) {
            const auto& p = find(ps, name);
            EXPECT_FALSE(p.value) << name << " = " << p.value.value_or(0);
            EXPECT_FALSE(p.note.empty()) << name;
        }
    }
}

TEST(ExactCurves, AShortAndAnOpenCircuitAreStatedAsBounds) {
    // A short: the whole drive across the 100 ohm sense resistor, nothing across the part.
    measure::Curve short_circuit = sampled(1, 3300, 10, [](double v) { return v / 100.0; });
    std::fill(short_circuit.x.begin(), short_circuit.x.end(), 0.0);
    const measure::Curve open = sampled(1, 3300, 10, [](double) { return 0.0; });
    struct Bound {
        const char* label;
        measure::Curve curve;
        const char* phrase;
        double lo, hi; // where the stated bound must lie, in ohms
    };
    const std::vector<Bound> table = {
        {"short", short_circuit, "a short: the resistance is below ", 0.0, 0.05},
        {"open", open, "the resistance is above ", 1e4, 1e12},
    };
    for (const Bound& b : table) {
        SCOPED_TRACE(b.label);
        const auto ps = extract_parameters(b.curve, {"va", 1, 1, 100});
        const auto& p = find(ps, "resistance");
        EXPECT_FALSE(p.value);
        const auto at = p.note.find(b.phrase);
        ASSERT_NE(at, std::string::npos) << p.note;
        const double bound = std::strtod(p.note.c_str() + at + std::string(b.phrase).size(), nullptr);
        EXPECT_GT(bound, b.lo);
        EXPECT_LT(bound, b.hi);
    }
}

// A resistance needs the sweep to move the current or the voltage. A short moves the current
// alone, an open circuit the voltage alone; a sweep that leaves the part where it was (a 1 kohm
// resistor behind 100 ohm swept from 0 to 150 mV on a board whose output stays at its operating
// point: each reading toggles by one code) moves neither, and is neither a short nor an open.
TEST(ExactCurves, AResistanceNeedsTheSweepToMoveTheCurrentOrTheVoltage) {
    const double lo_v = 178.857421875, hi_v = 179.6630859375, lo_i = 0.17724609375, hi_i = 0.185302734375;
    const measure::Curve stuck = {
        {hi_v, hi_v, hi_v, hi_v, hi_v, hi_v, lo_v, hi_v, hi_v, hi_v, hi_v, lo_v, hi_v, hi_v, lo_v},
        {lo_i, hi_i, lo_i, lo_i, lo_i, lo_i, hi_i, lo_i, lo_i, lo_i, lo_i, hi_i, lo_i, lo_i, hi_i}};
    measure::Curve short_circuit = sampled(0, 150, 10, [](double v) { return v / 100.0; });
    std::fill(short_circuit.x.begin(), short_circuit.x.end(), 0.0);
    // The whole drive across the part and no current; nothing at all.
    const measure::Curve open = sampled(0, 150, 10, [](double) { return 0.0; });
    measure::Curve nothing = open;
    std::fill(nothing.x.begin(), nothing.x.end(), 0.0);
    // 1 kohm behind the 100 ohm sense resistor over the same short range, where the board follows.
    measure::Curve one_k = sampled(0, 150, 10, [](double v) { return v / 1100.0; });
    for (std::size_t i = 0; i < one_k.x.size(); ++i) {
        one_k.x[i] = one_k.y[i] * 1000.0;
    }
    struct Case {
        const char* label;
        measure::Curve curve;
        const char* phrase;               // in the note of a value not available
        std::optional<double> resistance; // a value stated, ohm
    };
    const std::vector<Case> table = {
        {"stuck at its operating point",
         stuck,
         "the current does not move beyond the noise over the sweep (it stays at 0.1",
         {}},
        {"nothing moves at zero", nothing, "the current does not move beyond the noise", {}},
        {"a short over the short range", short_circuit, "a short: the resistance is below ", {}},
        {"an open circuit", open, "no current above the noise: the resistance is above ", {}},
        {"1 kohm over the short range", one_k, "", 1000.0},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.label);
        const auto ps = extract_parameters(c.curve, {"va", 1, 1, 100});
        const auto& p = find(ps, "resistance");
        if (c.resistance) {
            ASSERT_TRUE(p.value) << p.note;
            EXPECT_LE(std::fabs(*p.value - *c.resistance), p.uncertainty);
            continue;
        }
        EXPECT_FALSE(p.value) << *p.value;
        EXPECT_NE(p.note.find(c.phrase), std::string::npos) << p.note;
        const bool stuck_note = p.note.find("does not move") != std::string::npos;
        EXPECT_EQ(stuck_note, std::string(c.phrase).find("does not move") != std::string::npos) << p.note;
    }
}

TEST(ExactCurves, AFlatPlateauStatesHowMuchEarlyVoltageTheRangeSupports) {
    const auto ps = extract_parameters(sampled(0, 3300, 10, [](double v) { return std::min(5.0, v / 40); }),
                                       {"npn-output", 1, 1, 100});
    EXPECT_NE(find(ps, "early_voltage").note.find("above"), std::string::npos)
        << find(ps, "early_voltage").note;
}

TEST(ExactCurves, MeasurementsWithoutAModelHaveNoParameters) {
    const measure::Curve line = {{1, 2, 3}, {1, 2, 3}};
    for (const char* id : {"custom", "npn-beta", "npn-h11", "", "unknown"}) {
        EXPECT_TRUE(extract_parameters(line, {id, 1, 1, 100}).empty()) << id;
    }
}

} // namespace
