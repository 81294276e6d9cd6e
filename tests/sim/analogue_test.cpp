// The simulated board's analogue side as a real board's: DAC outputs that settle, a part that
// warms with what it dissipates, and converters with gain and offset errors. All on the board's
// own clock, virtual here: waits cost no real time.

#include "communication/communication.h"
#include "measure/channels.h"
#include "numerics/temperature.h"
#include "sim/circuits.h"
#include "sim/devices.h"
#include "sim/firmware.h"
#include "sim/pty_server.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using namespace communication;
using namespace measure;
using namespace std::chrono_literals;

constexpr double CODES_PER_VOLT = DAC_CODES / 3.3;

// The mean of `n` readings of `channel`, each averaged 20 times by the board.
double mean_code(SerialLink& link, int channel, int n = 20) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += read_voltage(link, channel);
    }
    return sum / n;
}

sim::Faults with(const std::vector<std::pair<std::string, std::string>>& knobs) {
    sim::Faults faults;
    for (const auto& [name, value] : knobs) {
        sim::set_analogue_knob(faults.analogue, name, value);
    }
    return faults;
}

struct ConverterCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> knobs;
    int channel;           // the ADC channel read
    double ideal_volts;    // what it sees on an ideal board
    double expected_codes; // what it reads with the knobs
};

TEST(ConverterErrors, EachChannelReadsWithItsOwnGainAndOffset) {
    // Loopback: A0 on DAC 0 (1000 mV), A1 on DAC 1 (2000 mV), D12 half of DAC 0.
    const double a0 = 3.3 * dac_code(1000) / DAC_CODES;
    const double a1 = 3.3 * dac_code(2000) / DAC_CODES;
    const ConverterCase cases[] = {
        {"ideal A0", {}, ADC_CH0, a0, a0 * CODES_PER_VOLT},
        {"A0 gain +2 %", {{"adc-gain", "0=1.02"}}, ADC_CH0, a0, a0 * CODES_PER_VOLT * 1.02},
        {"A0 offset +4", {{"adc-offset", "0=4"}}, ADC_CH0, a0, a0 * CODES_PER_VOLT + 4},
        {"A1 gain -1.5 % and offset -3",
         {{"adc-gain", "1=0.985"}, {"adc-offset", "1=-3"}},
         ADC_CH1,
         a1,
         a1 * CODES_PER_VOLT * 0.985 - 3},
        {"another channel's error leaves A1 alone",
         {{"adc-gain", "0=1.02"}},
         ADC_CH1,
         a1,
         a1 * CODES_PER_VOLT},
        {"D12 offset", {{"adc-offset", "2=10"}}, ADC_CH2, a0 / 2, a0 / 2 * CODES_PER_VOLT + 10},
        {"DAC 1 gain", {{"dac-gain", "1=1.01"}}, ADC_CH1, a1, a1 * CODES_PER_VOLT * 1.01},
        {"DAC 0 offset", {{"dac-offset", "0=-20"}}, ADC_CH0, a0, (a0 * CODES_PER_VOLT - 20)},
    };
    for (const ConverterCase& c : cases) {
        auto link = sim::open_simulated_link("sim:loopback", with(c.knobs));
        set_voltage(*link, 1000, DAC_CH0);
        set_voltage(*link, 2000, DAC_CH1);
        // The loopback's divider loads DAC 0 a little: a code at most.
        EXPECT_NEAR(mean_code(*link, c.channel), c.expected_codes, 1.0) << c.what;
    }
}

TEST(Settling, ADacOutputApproachesItsSetPointOnTheBoardsOwnClock) {
    auto link = sim::open_simulated_link("sim:loopback", with({{"settle-us", "3000"}}));
    const double target = dac_code(2000);
    set_voltage(*link, 2000, DAC_CH0);
    // The set-point's bytes, the read's byte and the acknowledge: about 0.6 ms, a fifth of the
    // time constant.
    const double first = read_voltage(*link, ADC_CH0);
    EXPECT_LT(first, 0.35 * target);
    EXPECT_GT(first, 0.05 * target);
    // Each reading takes the board's time too (bytes at 115200 baud, 20 conversions), unpaced or not.
    const double second = read_voltage(*link, ADC_CH0);
    EXPECT_GT(second, first + 0.1 * target);
    link->idle(20ms); // 6.7 time constants: within a code
    EXPECT_NEAR(mean_code(*link, ADC_CH0, 5), target, 1.5);
}

TEST(Settling, AnIdealBoardIsAtItsSetPointAtOnce) {
    auto link = sim::open_simulated_link("sim:loopback");
    set_voltage(*link, 2000, DAC_CH0);
    EXPECT_NEAR(read_voltage(*link, ADC_CH0), dac_code(2000), 4);
}

// A0 - A1 in codes: the diode's forward voltage.
double forward_codes(SerialLink& link) {
    return mean_code(link, ADC_CH0, 5) - mean_code(link, ADC_CH1, 5);
}

TEST(SelfHeating, TheDiodesForwardVoltageFallsAsItWarmsWithinSeconds) {
    auto link = sim::open_simulated_link("sim:diode", with({{"self-heating", "400"}}));
    set_voltage(*link, 3000, DAC_CH0); // about 20 mA, 16 mW: 6.4 K at the end
    const double cold = forward_codes(*link);
    link->idle(5s);
    const double hot = forward_codes(*link);
    // About -2 mV/K of a silicon junction: 13 mV, some 16 codes.
    EXPECT_LT(hot, cold - 10);
    EXPECT_GT(hot, cold - 25);
    // Switched off, it cools back.
    set_voltage(*link, 0, DAC_CH0);
    link->idle(10s);
    set_voltage(*link, 3000, DAC_CH0);
    EXPECT_NEAR(forward_codes(*link), cold, 2.5);
}

TEST(SelfHeating, TheTemperatureFollowsThePowerWithAOneSecondTimeConstant) {
    sim::Faults faults = with({{"self-heating", "400"}});
    sim::Firmware fw(sim::make_circuit("diode"), faults, 1);
    const auto set = [&](int millivolts, sim::Time at) {
        const int code = dac_code(millivolts);
        for (const std::uint8_t b : {MSG_SET_VOLTAGE[0], static_cast<std::uint8_t>(code & 0xFF),
                                     static_cast<std::uint8_t>(code >> 8)}) {
            fw.receive(b, at);
        }
    };
    set(3000, sim::Time{0});
    const auto& pins = fw.pins(sim::Time{0});
    const double watts = (pins.adc_volts[0] - pins.adc_volts[1]) * pins.adc_volts[1] / sim::SENSE_OHMS;
    fw.pins(std::chrono::seconds(1));
    EXPECT_NEAR(fw.temperature_rise(), 400 * watts * (1 - std::exp(-1.0)), 0.05 * 400 * watts);
    fw.pins(std::chrono::seconds(20));
    EXPECT_NEAR(fw.temperature_rise(), 400 * watts, 0.02 * 400 * watts);
}

TEST(TemperatureLaws, MoveTheParametersAsTheSimulatorsDo) {
    constexpr double room = numerics::ROOM_KELVIN;
    // The diode at 1 mA: its voltage falls about 2 mV per kelvin.
    const numerics::Diode diode = sim::SMALL_SIGNAL_DIODE;
    const auto volts_at = [&](double kelvin) {
        const numerics::Diode hot = numerics::diode_at(diode, room, kelvin);
        const double vt = numerics::thermal_voltage(kelvin);
        return hot.n * vt * std::log(1e-3 / hot.is + 1) + 1e-3 * hot.rs;
    };
    const double slope = (volts_at(room + 10) - volts_at(room)) / 10;
    EXPECT_LT(slope, -1.5e-3);
    EXPECT_GT(slope, -2.5e-3);
    EXPECT_EQ(numerics::diode_at(diode, room, room).is, diode.is) << "unchanged at its own temperature";

    const numerics::Npn npn = numerics::npn_at(sim::SMALL_SIGNAL_NPN, room, room + 30);
    EXPECT_NEAR(npn.bf / sim::SMALL_SIGNAL_NPN.bf, std::pow((room + 30) / room, 1.5), 1e-12);
    EXPECT_GT(npn.is, sim::SMALL_SIGNAL_NPN.is * 10) << "IS about doubles every 5 K";

    const numerics::Nmos nmos = numerics::nmos_at(sim::LOGIC_LEVEL_NMOS, room, room + 10);
    EXPECT_NEAR(nmos.vto - sim::LOGIC_LEVEL_NMOS.vto, -0.03, 1e-12);
}

TEST(CalibrationSockets, OpenShortAndAResistorOfAnyValue) {
    struct Case {
        const char* port;
        double a1_share; // A1 / A0
    } cases[] = {
        {"sim:open", 0.0},
        {"sim:short", 1.0},
        {"sim:resistor:1000", 100.0 / 1100.0},
        {"sim:resistor:100", 0.5},
    };
    for (const Case& c : cases) {
        auto link = sim::open_simulated_link(c.port);
        set_voltage(*link, 2000, DAC_CH0);
        const double a0 = mean_code(*link, ADC_CH0);
        EXPECT_NEAR(mean_code(*link, ADC_CH1) / a0, c.a1_share, 0.002) << c.port;
    }
    for (const char* bad : {"sim:resistor:", "sim:resistor:0", "sim:resistor:-5", "sim:resistor:1k",
                            "sim:resistor:inf", "sim:resistor:nan"}) {
        EXPECT_THROW(sim::open_simulated_link(bad), LinkError) << bad;
    }
    EXPECT_EQ(std::ranges::count(sim::simulated_ports(), std::string("sim:open")), 0)
        << "the sockets are not offered as parts";
}

TEST(AnalogueKnobs, ReadByTheBoardSimulatorAndRefusedOutOfRange) {
    const sim::BoardSimOptions o = sim::parse_board_sim_options(
        {"--settle-us", "3000", "--self-heating", "350", "--adc-gain", "0=1.02", "--adc-gain", "1=0.985",
         "--adc-offset", "0=4", "--adc-offset", "1=-3", "--dac-gain", "1=1.01", "--dac-offset", "0=-2",
         "--model", "resistor:470"});
    EXPECT_EQ(o.faults.analogue.settle, 3000us);
    EXPECT_EQ(o.faults.analogue.self_heating, 350);
    EXPECT_EQ(o.faults.analogue.adc_gain, (std::array{1.02, 0.985, 1.0, 1.0}));
    EXPECT_EQ(o.faults.analogue.adc_offset, (std::array{4.0, -3.0, 0.0, 0.0}));
    EXPECT_EQ(o.faults.analogue.dac_gain, (std::array{1.0, 1.01}));
    EXPECT_EQ(o.faults.analogue.dac_offset, (std::array{-2.0, 0.0}));
    EXPECT_EQ(o.model, "resistor:470");
    const std::vector<std::vector<std::string>> refused = {
        {"--settle-us", "-1"},     {"--settle-us", "2000000"}, {"--self-heating", "x"},
        {"--adc-gain", "4=1.01"},  {"--adc-gain", "1.01"},     {"--adc-gain", "0=3"},
        {"--adc-offset", "0=500"}, {"--dac-gain", "2=1"},      {"--dac-offset", "0=nan"},
        {"--adc-gain", "00=1"},    {"--model", "resistor:0"},
    };
    for (const auto& args : refused) {
        EXPECT_THROW(sim::parse_board_sim_options(args), std::invalid_argument) << args[0] << " " << args[1];
    }
}

} // namespace
