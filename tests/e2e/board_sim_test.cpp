// vantrel-board-sim on a pseudo-terminal, reached through the real serial link.

#include "communication/commands.h"
#include "communication/communication.h"
#include "measure/channels.h"
#include "measure/run.h"
#include "measure/sweeps.h"

#include "support/board_sim.h"
#include "support/resistor_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace communication;
using namespace measure;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing_support::BoardSim;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(BoardSimProgram, AnswersACheckAndMeasuresADiode) {
    BoardSim board({"--model", "diode", "--seed", "7"});
    ASSERT_FALSE(board.path().empty());
    auto ser = open_serial_link(board.path());
    EXPECT_TRUE(check_device(*ser));
    remote_mode(*ser);
    set_prescaler(*ser, 8);
    buffer_enable(*ser);
    set_average(*ser, 20);
    const measure::Curve c = measure::va_char(*ser, 0, 3300, 300, 100.0, false);
    ASSERT_EQ(c.x.size(), 11U);
    EXPECT_GT(c.y.back(), 10.0);  // mA through the 100 Ohm sense resistor at the top of the range
    EXPECT_GT(c.x.back(), 600.0); // a silicon junction's forward drop
    EXPECT_LT(c.x.back(), 1000.0);
    reset(*ser);
    ser->close();
}

TEST(BoardSimProgram, StopsCleanlyOnSigterm) {
    BoardSim board({});
    ASSERT_FALSE(board.path().empty());
    ::kill(board.pid(), SIGTERM);
    EXPECT_EQ(board.wait_exit(), 0);
}

// A host that sends and never reads fills the terminal with the board's answers; the board must
// still hear a stop request rather than wait for ever in its write.
TEST(BoardSimProgram, StopsOnSignalsWhileNobodyReadsItsAnswers) {
    for (const int signal : {SIGTERM, SIGINT}) {
        BoardSim board({"--model", "diode"});
        ASSERT_FALSE(board.path().empty());
        const int host = ::open(board.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(host, 0);
        const std::vector<std::uint8_t> checks(4096, MSG_CHECK); // each one answered with a byte
        std::size_t sent = 0;
        const auto deadline = Clock::now() + 5s;
        while (sent < 64 * checks.size() && Clock::now() < deadline) {
            const ssize_t n = ::write(host, checks.data(), checks.size());
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n <= 0) {
                std::this_thread::sleep_for(10ms);
            }
        }
        std::this_thread::sleep_for(200ms); // the answers pile up unread
        ::kill(board.pid(), signal);
        EXPECT_EQ(board.wait_exit(), 0) << "signal " << signal;
        ::close(host);
    }
}

TEST(BoardSimProgram, RefusesAnUnknownModel) {
    BoardSim board({"--model", "triode"});
    EXPECT_TRUE(board.path().empty());
    EXPECT_EQ(board.wait_exit(), 2);
}

TEST(BoardSimFaults, SilentBoardTimesOutLikeAnUnpluggedCable) {
    BoardSim board({"--silent"});
    auto ser = open_serial_link(board.path());
    const auto start = Clock::now();
    EXPECT_FALSE(check_device(*ser));
    const double waited = seconds_since(start);
    EXPECT_GT(waited, 0.15);
    EXPECT_LT(waited, 2.0);
}

TEST(BoardSimFaults, WrongIdentityFailsTheCheck) {
    BoardSim board({"--identity", "0x42"});
    auto ser = open_serial_link(board.path());
    EXPECT_FALSE(check_device(*ser));
}

TEST(BoardSimFaults, LateAcknowledgeMissesTheFirstTimeOut) {
    BoardSim board({"--ack-delay-ms", "300"});
    auto ser = open_serial_link(board.path());
    ser->write(std::vector<std::uint8_t>{MSG_REMOTE});
    EXPECT_EQ(ser->read_byte(), std::nullopt);
    EXPECT_EQ(ser->read_byte(), MSG_ACK);
}

TEST(BoardSimFaults, StrayBytesPrecedeTheAcknowledge) {
    BoardSim board({"--stray-bytes", "2"});
    auto ser = open_serial_link(board.path());
    ser->write(std::vector<std::uint8_t>{MSG_REMOTE});
    EXPECT_NE(ser->read_byte(), MSG_ACK);
    EXPECT_NE(ser->read_byte(), MSG_ACK);
    EXPECT_EQ(ser->read_byte(), MSG_ACK);
}

TEST(BoardSimFaults, UnpluggedBoardRaisesLinkError) {
    BoardSim board({"--unplug-after", "1"});
    auto ser = open_serial_link(board.path());
    EXPECT_THROW(
        {
            check_device(*ser);
            remote_mode(*ser);
        },
        LinkError);
}

TEST(BoardSimFaults, PacedBoardTakesTheConversionTime) {
    BoardSim board({"--paced"});
    auto ser = open_serial_link(board.path());
    ASSERT_TRUE(check_device(*ser));
    set_prescaler(*ser, 11); // divider 256
    set_average(*ser, 255);
    // 255 conversions of 15 cycles at 16 MHz / 256: about 61 ms, plus three bytes on the wire.
    const auto start = Clock::now();
    read_voltage(*ser, 0);
    const double took = seconds_since(start);
    EXPECT_GT(took, 0.05);
    EXPECT_LT(took, 2.0);
}

TEST(BoardSimProgram, PrintsItsVersion) {
    BoardSim board({"--version"});
    EXPECT_EQ(board.path(), std::string("vantrel-board-sim ") + VANTREL_VERSION);
    EXPECT_EQ(board.wait_exit(), 0);
}

// ---- Whole runs through the real serial link ----

using measure::RunOutcome;

// A VA sweep of the resistor board through the real serial link.
measure::RunRequest va_request(const std::string& port, measure::Curve& curve) {
    return testing_support::resistor_va_request([](const std::string& p) { return open_serial_link(p); },
                                                port, curve);
}

using testing_support::expect_resistor_line;

// What the real link adds to a run: its own time-out on a silent board, and a port that goes away.
// Faults of the replies themselves (late or stray acknowledges, missing data) run on the simulated
// board's virtual clock (sim_tests: FaultyBoardRuns), where their time-outs cost no real time.
struct RunCase {
    const char* name;
    std::vector<std::string> options;
    RunOutcome outcome;
    const char* detail; // words the outcome's detail carries
};
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardSimRuns : public testing::TestWithParam<RunCase> {};

TEST_P(BoardSimRuns, EndAsTheBoardDeserves) {
    std::vector<std::string> options = {"--model", "resistor"};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    BoardSim board(options);
    ASSERT_FALSE(board.path().empty());
    measure::Curve curve;
    const auto result = measure::run_measurement(va_request(board.path(), curve));
    EXPECT_EQ(result.outcome, GetParam().outcome) << result.detail;
    EXPECT_NE(result.detail.find(GetParam().detail), std::string::npos) << result.detail;
    if (GetParam().outcome == RunOutcome::Done) {
        expect_resistor_line(curve);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BoardSimRuns,
                         testing::Values(RunCase{"sound", {}, RunOutcome::Done, ""},
                                         RunCase{"silent",
                                                 {"--silent"},
                                                 RunOutcome::Incompatible,
                                                 "the board did not answer the identity check within 0.2 s"},
                                         RunCase{"wrong_identity",
                                                 {"--identity", "0x42"},
                                                 RunOutcome::Incompatible,
                                                 "the board answered the identity check with 0x42, not 0xff"},
                                         RunCase{"unplugged_mid_sweep",
                                                 {"--unplug-after", "30"},
                                                 RunOutcome::ConnectionLost,
                                                 "the port went away"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoardSimRuns, RepliesLeftByAProgramThatDiedAreNotTakenByTheNextRun) {
    BoardSim board({"--model", "resistor"});
    {
        auto killed = open_serial_link(board.path());
        killed->write(std::vector<std::uint8_t>{MSG_READ_VOLTAGE[1]});
    }
    std::this_thread::sleep_for(100ms); // the answer is on the line before the next run opens it
    measure::Curve curve;
    const auto result = measure::run_measurement(va_request(board.path(), curve));
    EXPECT_EQ(result.outcome, RunOutcome::Done) << result.detail;
    expect_resistor_line(curve);
}

TEST(BoardSimRuns, ARunAfterOneStoppedMidExchangeMeasuresCorrectly) {
    BoardSim board({"--model", "resistor", "--paced"});
    std::stop_source stop;
    measure::Curve unused;
    auto stopped = va_request(board.path(), unused);
    stopped.job = [&stop](SerialLink& ser, const measure::Pause&) {
        set_average(ser, 255);
        set_prescaler(ser, 11); // about 60 ms of conversions: the answer comes after the stop
        ser.write(std::vector<std::uint8_t>{MSG_READ_VOLTAGE[0]});
        stop.request_stop();
        ser.read_byte();
    };
    EXPECT_EQ(measure::run_measurement(stopped, stop.get_token()).outcome, RunOutcome::Stopped);

    measure::Curve curve;
    const auto result = measure::run_measurement(va_request(board.path(), curve));
    EXPECT_EQ(result.outcome, RunOutcome::Done) << result.detail;
    expect_resistor_line(curve);
}

// A0's mean code over `n` readings.
double mean_code(SerialLink& ser, int channel, int n = 10) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += read_voltage(ser, channel);
    }
    return sum / n;
}

struct KnobCase {
    const char* what;
    std::vector<std::string> options;
    int channel;           // read on the loopback with DAC 0 at 1000 mV and DAC 1 at 2000 mV
    double expected_codes; // what the knob makes of the ideal code
};

// Each analogue knob of the program reaches its board: the same readings as the simulated board
// in the window and the command line give (their own tests hold the models).
TEST(BoardSimKnobs, EachConverterKnobReachesTheBoardOnThePty) {
    const double a0 = dac_code(1000);
    const double a1 = dac_code(2000);
    const KnobCase cases[] = {
        {"ideal", {}, ADC_CH0, a0},
        {"--adc-gain", {"--adc-gain", "0=1.02"}, ADC_CH0, a0 * 1.02},
        {"--adc-offset", {"--adc-offset", "1=-3"}, ADC_CH1, a1 - 3},
        {"--dac-gain", {"--dac-gain", "1=1.01"}, ADC_CH1, a1 * 1.01},
        {"--dac-offset", {"--dac-offset", "0=-20"}, ADC_CH0, a0 - 20},
    };
    for (const KnobCase& c : cases) {
        std::vector<std::string> options{"--model", "loopback", "--seed", "3"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        BoardSim board(options);
        ASSERT_FALSE(board.path().empty()) << c.what;
        auto ser = open_serial_link(board.path());
        set_voltage(*ser, 1000, DAC_CH0);
        set_voltage(*ser, 2000, DAC_CH1);
        EXPECT_NEAR(mean_code(*ser, c.channel), c.expected_codes, 1.0) << c.what;
        ser->close();
    }
}

// A slow DAC lags its set-point on the board's own clock: the first reading after a set-point is
// well short of it, and readings taken later reach it.
TEST(BoardSimKnobs, SettleUsMakesTheDacLagOnThePty) {
    BoardSim board({"--model", "loopback", "--settle-us", "3000"});
    ASSERT_FALSE(board.path().empty());
    auto ser = open_serial_link(board.path());
    set_voltage(*ser, 2000, DAC_CH0);
    const double first = read_voltage(*ser, ADC_CH0);
    EXPECT_LT(first, 0.5 * dac_code(2000));
    double later = first;
    for (int i = 0; i < 100; ++i) {
        later = read_voltage(*ser, ADC_CH0);
    }
    EXPECT_NEAR(later, dac_code(2000), 4);
    ser->close();
}

struct SocketCase {
    const char* model;
    double volts_mv_most; // the part's voltage at the top of the sweep, at most / at least
    double volts_mv_least;
    double current_ma_most;
    double current_ma_least;
};

// The calibration's sockets: open (no current), shorted (no voltage) and a known resistor.
TEST(BoardSimKnobs, TheCalibrationSocketsMeasureAsTheyAreOnThePty) {
    const SocketCase cases[] = {
        {"open", 3300, 2500, 0.05, -0.05},
        {"short", 5, -5, 40, 5},
        {"resistor:1000", 3300, 1000, 3.3, 1.0},
    };
    for (const SocketCase& c : cases) {
        BoardSim board({"--model", c.model, "--seed", "5"});
        ASSERT_FALSE(board.path().empty()) << c.model;
        auto ser = open_serial_link(board.path());
        remote_mode(*ser);
        set_average(*ser, 20);
        const measure::Curve curve = measure::va_char(*ser, 0, 3000, 500, 100.0, false);
        ASSERT_FALSE(curve.x.empty()) << c.model;
        EXPECT_LE(curve.x.back(), c.volts_mv_most) << c.model;
        EXPECT_GE(curve.x.back(), c.volts_mv_least) << c.model;
        EXPECT_LE(curve.y.back(), c.current_ma_most) << c.model;
        EXPECT_GE(curve.y.back(), c.current_ma_least) << c.model;
        if (std::string(c.model) == "resistor:1000") {
            EXPECT_NEAR(curve.x.back() / curve.y.back(), 1000, 30) << "ohms";
        }
        reset(*ser);
        ser->close();
    }
}

} // namespace
