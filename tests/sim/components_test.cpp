// Each simulated component, measured through the real procedures, gives the curve its physics
// says it should.

#include "communication/operations.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"
#include "sim/circuits.h"
#include "sim/devices.h"
#include "sim/lot.h"
#include "sim/sim.h"

#include "support/configured_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace communication;

std::unique_ptr<SerialLink> configured(const std::string& port, std::uint64_t seed = 1) {
    return testing_support::configured_board(port, seed);
}

struct Line {
    double slope, intercept, r2;
};

Line fit(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
        syy += y[i] * y[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    return {slope, (sy - slope * sx) / n, r * r};
}

// The x at which y first reaches `level` on a rising curve, interpolated between points.
double x_where(const measure::Curve& c, double level) {
    for (std::size_t i = 1; i < c.x.size(); ++i) {
        if (c.y[i] >= level && c.y[i - 1] < level) {
            return c.x[i - 1] + (level - c.y[i - 1]) * (c.x[i] - c.x[i - 1]) / (c.y[i] - c.y[i - 1]);
        }
    }
    ADD_FAILURE() << "the curve never reaches " << level;
    return NAN;
}

TEST(TwoTerminal, ResistorSlopeIsItsResistance) {
    auto link = configured("sim:resistor");
    const measure::Curve c = measure::va_char(*link, 0, 3300, 10, sim::SENSE_OHMS, false);
    ASSERT_GT(c.x.size(), 300U);
    const Line line = fit(c.y, c.x); // mV per mA: ohms
    EXPECT_NEAR(line.slope, 1000.0, 10.0);
    EXPECT_GT(line.r2, 0.9999);
}

TEST(TwoTerminal, DiodeConductsNearSixHundredMillivoltsAndExponentiallyBelow) {
    auto link = configured("sim:diode");
    const measure::Curve c = measure::va_char(*link, 0, 3300, 2, sim::SENSE_OHMS, false);
    const double at_1ma = x_where(c, 1.0);
    EXPECT_GT(at_1ma, 550.0);
    EXPECT_LT(at_1ma, 750.0);

    // ln I against V is a straight line whose slope gives the ideality factor.
    std::vector<double> v, ln_i;
    for (std::size_t k = 0; k < c.x.size(); ++k) {
        if (c.y[k] >= 0.1 && c.y[k] <= 1.0) {
            v.push_back(c.x[k] / 1000.0);
            ln_i.push_back(std::log(c.y[k]));
        }
    }
    ASSERT_GT(v.size(), 20U);
    const Line line = fit(v, ln_i);
    EXPECT_GT(line.r2, 0.99);
    EXPECT_NEAR(1.0 / (line.slope * sim::THERMAL_VOLTAGE), sim::SMALL_SIGNAL_DIODE.n, 0.25);
    // Well below the knee no current is measurable.
    for (std::size_t k = 0; k < c.x.size() && c.x[k] < 350.0; ++k) {
        EXPECT_LT(std::fabs(c.y[k]), 0.02) << "at " << c.x[k] << " mV";
    }
}

TEST(TwoTerminal, RedLedDropsAboutOnePointEightVoltsAtTenMilliamps) {
    auto link = configured("sim:led");
    const measure::Curve c = measure::va_char(*link, 0, 3300, 5, sim::SENSE_OHMS, false);
    EXPECT_NEAR(x_where(c, 10.0), 1800.0, 100.0);
}

class NpnBeta : public ::testing::TestWithParam<double> {};

TEST_P(NpnBeta, MatchesTheModelsOwnGainAtThatCurrent) {
    const double base_ma = GetParam();
    auto link = configured("sim:npn");
    const measure::BetaResult r = measure::npn_beta(*link, base_ma, sim::BASE_OHMS, sim::COLLECTOR_OHMS);
    EXPECT_NEAR(r.base_current, base_ma, 0.1 * base_ma);
    const double vce = sim::RAIL_VOLTS - r.collector_current / 1000.0 * sim::COLLECTOR_OHMS;
    const double own = sim::SMALL_SIGNAL_NPN.gain_at(r.base_current / 1000.0, vce, sim::ROOM);
    EXPECT_NEAR(static_cast<double>(r.beta), own, 0.1 * own);
    EXPECT_GT(r.beta, 200);
    EXPECT_LT(r.beta, 400);
}

INSTANTIATE_TEST_SUITE_P(BaseCurrents, NpnBeta, ::testing::Values(0.01, 0.02, 0.05), [](const auto& info) {
    return std::to_string(static_cast<int>(info.param * 1000 + 0.5)) + "_uA";
});

TEST(Npn, InputResistanceIsThermalVoltageOverBaseCurrent) {
    auto link = configured("sim:npn");
    const measure::H11Result r = measure::npn_h11(*link, sim::BASE_OHMS, 0.01, 0.02, sim::COLLECTOR_OHMS);
    // dVbe/dIb of an exponential junction between 10 and 20 uA: Vt ln 2 / 10 uA.
    const double expected = sim::THERMAL_VOLTAGE * std::log(2.0) / 0.01e-3;
    EXPECT_NEAR(r.h11, expected, 0.2 * expected);
}

TEST(Npn, TransferFollowsBetaThenSaturatesAtTheCollectorResistor) {
    auto link = configured("sim:npn");
    const measure::Curve c = measure::npn_trans(*link, sim::BASE_OHMS, 0, 3300, 20, sim::COLLECTOR_OHMS);
    int active = 0;
    for (std::size_t k = 0; k < c.x.size(); ++k) {
        const double ib = c.x[k], ic = c.y[k];
        EXPECT_LE(ic, sim::RAIL_VOLTS / sim::COLLECTOR_OHMS * 1000.0 + 0.1);
        if (ib > 0.01 && ib < 0.05) {
            const double vce = sim::RAIL_VOLTS - ic / 1000.0 * sim::COLLECTOR_OHMS;
            const double own = sim::SMALL_SIGNAL_NPN.gain_at(ib / 1000.0, vce, sim::ROOM);
            EXPECT_NEAR(ic / ib, own, 0.1 * own) << "at Ib " << ib << " mA";
            ++active;
        }
    }
    EXPECT_GT(active, 10);
    EXPECT_GT(c.y.back(), 30.0) << "a large base current saturates the transistor";
}

TEST(Npn, OutputIsFlatWithEarlyRiseAndFallsInSaturation) {
    auto link = configured("sim:npn-output");
    const double base_ma = 0.02;
    const measure::Curve c =
        measure::npn_output(*link, sim::BASE_OHMS, base_ma, 0, 3300, 25, sim::COLLECTOR_OHMS);
    ASSERT_FALSE(c.x.empty());
    // The search met its target with DAC 0 low and the transistor saturated; with the collector
    // raised the base draws a little less. Read that base current back, as the active region has it.
    set_voltage(*link, 3000, 0);
    const double active_base_ma =
        3300.0 * (read_voltage(*link, 2) - read_voltage(*link, 3)) / (sim::BASE_OHMS * 4096.0);
    EXPECT_NEAR(active_base_ma, base_ma, 0.3 * base_ma);
    const double expected =
        active_base_ma * sim::SMALL_SIGNAL_NPN.gain_at(active_base_ma / 1000.0, 1.5, sim::ROOM);
    double first_active = NAN, last = NAN;
    for (std::size_t k = 0; k < c.x.size(); ++k) {
        if (c.x[k] > 500.0) {
            EXPECT_NEAR(c.y[k], expected, 0.1 * expected) << "at Vce " << c.x[k] << " mV";
            if (std::isnan(first_active)) {
                first_active = c.y[k];
            }
            last = c.y[k];
        }
    }
    EXPECT_GT(last, first_active) << "the Early effect raises Ic with Vce";
    EXPECT_LT(c.y.front(), 0.5 * expected) << "with Vce near 0 the transistor is saturated";
}

TEST(Nmos, NoCurrentBelowThresholdAndSquareLawAbove) {
    auto link = configured("sim:nmos");
    const measure::Curve c = measure::nmos_transf(*link, 0, 3300, 5, sim::DRAIN_OHMS);
    std::vector<double> gate, root;
    for (std::size_t k = 0; k < c.x.size(); ++k) {
        if (c.x[k] < sim::LOGIC_LEVEL_NMOS.vto * 1000.0 - 300.0) {
            EXPECT_LT(c.y[k], 0.001) << "at " << c.x[k] << " mV";
        }
        if (c.y[k] > 1.0 && c.y[k] < 15.0) {
            gate.push_back(c.x[k] / 1000.0);
            root.push_back(std::sqrt(c.y[k] / 1000.0));
        }
    }
    ASSERT_GT(gate.size(), 10U);
    // sqrt(Id) is linear in Vgs and crosses zero at the threshold.
    const Line line = fit(gate, root);
    EXPECT_GT(line.r2, 0.995);
    EXPECT_NEAR(-line.intercept / line.slope, sim::LOGIC_LEVEL_NMOS.vto, 0.1);
}

TEST(Nmos, OutputRisesInTriodeAndLevelsOffInSaturation) {
    auto link = configured("sim:nmos-output");
    const measure::Curve c = measure::nmos_output(*link, 1700, 0, 3300, 25, sim::DRAIN_OHMS);
    ASSERT_FALSE(c.x.empty());
    const double saturated = c.y.back();
    EXPECT_GT(saturated, 1.0);
    EXPECT_LT(c.y.front(), 0.9 * saturated) << "low Vds is the triode region";
    for (std::size_t k = 0; k < c.x.size(); ++k) {
        if (c.x[k] > 1000.0) {
            EXPECT_NEAR(c.y[k], saturated, 0.06 * saturated) << "at Vds " << c.x[k] << " mV";
        }
    }
}

// Newton must settle every circuit anywhere in the DACs' range, also after large jumps.
class Convergence : public ::testing::TestWithParam<std::string> {};

TEST_P(Convergence, SolvesEveryDriveToTheBoardsRange) {
    auto circuit = sim::make_circuit(GetParam());
    ASSERT_TRUE(circuit);
    const double drives[] = {0.0, 0.2, 0.55, 0.7, 1.2, 1.6, 2.0, 3.1, 3.3};
    const double outputs[] = {15.0, 15000.0};
    for (const double ohms : outputs) {
        for (const double v1 : drives) {
            for (int step = 0; step <= 330; ++step) {
                // Alternate ends of the range so the warm start is as bad as it gets.
                const double v0 = (step % 2 == 0) ? step * 0.01 : 3.3 - step * 0.01;
                const sim::Solution s = circuit->solve({v0, ohms}, {v1, 15.0});
                ASSERT_LT(s.residual_amps, 1e-9)
                    << "dac0 " << v0 << " V through " << ohms << " Ohm, dac1 " << v1;
                for (const double pin : s.adc_volts) {
                    ASSERT_GT(pin, -0.05);
                    ASSERT_LT(pin, 3.35);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Convergence, ::testing::ValuesIn(sim::circuit_names()),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(Determinism, SameSeedSameCurveOtherSeedOtherNoise) {
    auto sweep = [](std::uint64_t seed) {
        auto link = configured("sim:diode", seed);
        return measure::va_char(*link, 0, 3300, 20, sim::SENSE_OHMS, false);
    };
    const measure::Curve a = sweep(7);
    const measure::Curve b = sweep(7);
    const measure::Curve c = sweep(8);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_NE(a.x, c.x);
}

TEST(Lot, EachPartLiesWithinTheLotsSpreadAndTheSameSeedIsTheSamePart) {
    const sim::Parts nominal;
    const struct {
        const char* name;
        double (*of)(const sim::Parts&);
        double spread;
    } parameters[] = {
        {"beta", [](const sim::Parts& c) { return c.npn.bf; }, sim::LOT_SPREAD.beta},
        {"npn Is", [](const sim::Parts& c) { return c.npn.is; }, sim::LOT_SPREAD.saturation_current},
        {"diode Is", [](const sim::Parts& c) { return c.diode.is; }, sim::LOT_SPREAD.saturation_current},
        {"led Is", [](const sim::Parts& c) { return c.led.is; }, sim::LOT_SPREAD.saturation_current},
        {"threshold", [](const sim::Parts& c) { return c.nmos.vto; }, sim::LOT_SPREAD.threshold},
    };
    for (const auto& p : parameters) {
        const double centre = p.of(nominal);
        double low = HUGE_VAL, high = -HUGE_VAL, sum = 0;
        constexpr int PARTS = 2000;
        for (std::uint64_t n = 0; n < PARTS; ++n) {
            const double value = p.of(sim::part_of_lot(n)) / centre;
            EXPECT_EQ(value, p.of(sim::part_of_lot(n)) / centre) << p.name;
            low = std::min(low, value);
            high = std::max(high, value);
            sum += value;
        }
        // Drawn evenly over the spread: the lot reaches both ends and centres on the nominal part.
        EXPECT_GE(low, 1 - p.spread) << p.name;
        EXPECT_LT(high, 1 + p.spread) << p.name;
        EXPECT_LT(low, 1 - 0.95 * p.spread) << p.name;
        EXPECT_GT(high, 1 + 0.95 * p.spread) << p.name;
        EXPECT_NEAR(sum / PARTS, 1, 0.05 * p.spread) << p.name;
    }
    // Each parameter from its own draw: a part with a high beta has no higher Is for it.
    EXPECT_NE(sim::part_of_lot(3).npn.bf / nominal.npn.bf, sim::part_of_lot(3).npn.is / nominal.npn.is);
    EXPECT_NE(sim::part_of_lot(3).npn.bf, sim::part_of_lot(4).npn.bf);
}

TEST(Lot, TheBoardMeasuresThePartItHolds) {
    // The beta the procedure measures follows the part's own gain, on both NPN wirings alike.
    for (std::uint64_t part : {2u, 5u, 11u}) {
        auto link = sim::open_simulated_link("sim:npn", {}, 1, part);
        ASSERT_TRUE(check_device(*link));
        remote_mode(*link);
        set_prescaler(*link, 8);
        buffer_enable(*link);
        set_average(*link, 20);
        const measure::BetaResult r = measure::npn_beta(*link, 0.02, sim::BASE_OHMS, sim::COLLECTOR_OHMS);
        const double vce = sim::RAIL_VOLTS - r.collector_current / 1000.0 * sim::COLLECTOR_OHMS;
        const double own = sim::part_of_lot(part).npn.gain_at(r.base_current / 1000.0, vce, sim::ROOM);
        EXPECT_NEAR(static_cast<double>(r.beta), own, 0.03 * own) << "part " << part;
    }
    // Without a part the board holds the nominal part, as it always has.
    auto sweep = [](std::optional<std::uint64_t> part) {
        auto link = sim::open_simulated_link("sim:nmos", {}, 1, part);
        check_device(*link);
        remote_mode(*link);
        set_prescaler(*link, 8);
        buffer_enable(*link);
        set_average(*link, 20);
        return measure::nmos_transf(*link, 0, 3300, 50, sim::DRAIN_OHMS);
    };
    const measure::Curve nominal = sweep(std::nullopt);
    auto link = configured("sim:nmos");
    EXPECT_EQ(nominal.y, measure::nmos_transf(*link, 0, 3300, 50, sim::DRAIN_OHMS).y);
    EXPECT_NE(sweep(1).y, nominal.y);
    EXPECT_EQ(sweep(1).y, sweep(1).y);
}

} // namespace
