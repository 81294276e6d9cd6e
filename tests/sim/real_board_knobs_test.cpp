// The knobs that make the simulated board behave like a real one behind a USB-serial bridge: it
// restarts when its port opens, a latency timer holds its answers back, it is unplugged and
// plugged in again. All on the link's virtual clock, so a 1.5 s restart costs no real time.

#include "communication/communication.h"
#include "measure/run.h"
#include "measure/sweeps.h"
#include "sim/firmware.h"
#include "sim/sim.h"

#include "support/resistor_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace communication;
using namespace std::chrono_literals;
using measure::RunOutcome;

std::size_t chatter_size() {
    return sizeof sim::BOOT_CHATTER;
}

TEST(RestartOnOpen, TheBoardIsDeafWhileItStartsThenSaysSoAndAnswers) {
    auto link = sim::open_simulated_link("sim:resistor", {.restart_on_open = 1500ms});
    const auto opened = link->now();
    EXPECT_FALSE(check_device(*link)) << "the check went out while the board was starting";
    link->idle(1500ms);
    EXPECT_EQ(link->now() - opened, 1700ms) << "the check's time-out, then the wait";
    EXPECT_EQ(link->bytes_waiting(), chatter_size());
    for (const std::uint8_t byte : sim::BOOT_CHATTER) {
        EXPECT_EQ(link->read_byte(), byte);
        EXPECT_NE(byte, MSG_CHECK);
        EXPECT_NE(byte, MSG_ACK);
    }
    EXPECT_TRUE(check_device(*link));
}

TEST(RestartOnOpen, EveryOpeningRestartsTheBoardAndLosesWhatItHadToSend) {
    const sim::SimulatedBoard board("sim:resistor", {.restart_on_open = 100ms});
    {
        auto first = board.open();
        first->idle(100ms);
        first->write(std::vector<std::uint8_t>{MSG_READ_VOLTAGE[0]}); // its answer never read
    }
    auto second = board.open();
    EXPECT_EQ(second->bytes_waiting(), 0U) << "the answer to the first link went with the restart";
    second->idle(100ms);
    EXPECT_EQ(second->bytes_waiting(), chatter_size());
}

struct OpenWaitCase {
    const char* name;
    std::chrono::milliseconds restart, wait;
    RunOutcome outcome;
    std::optional<std::uint8_t> answer; // what the identity check got
};
void PrintTo(const OpenWaitCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenWait : public testing::TestWithParam<OpenWaitCase> {};

// The run waits, drops the boot chatter and checks: long enough is a measurement; too short is
// silence, or the chatter itself taken for the answer.
TEST_P(OpenWait, LetsARestartingBoardStartBeforeTheCheck) {
    const OpenWaitCase& c = GetParam();
    measure::Curve curve;
    auto request = testing_support::resistor_va_request(
        [&c](const std::string& port) {
            return sim::open_simulated_link(port, {.restart_on_open = c.restart});
        },
        "sim:resistor", curve);
    request.open_wait = c.wait;
    const measure::RunResult result = measure::run_measurement(request);
    EXPECT_EQ(result.outcome, c.outcome) << result.detail;
    if (c.outcome == RunOutcome::Done) {
        testing_support::expect_resistor_line(curve);
    } else {
        ASSERT_TRUE(result.check);
        EXPECT_EQ(result.check->answer, c.answer);
        EXPECT_EQ(result.check->waited, c.wait);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, OpenWait,
    testing::Values(OpenWaitCase{"no_restart_no_wait", 0ms, 0ms, RunOutcome::Done, {}},
                    OpenWaitCase{"no_restart_with_a_wait", 0ms, 2000ms, RunOutcome::Done, {}},
                    OpenWaitCase{"restart_no_wait", 1500ms, 0ms, RunOutcome::Incompatible, std::nullopt},
                    OpenWaitCase{"restart_shorter_wait", 1500ms, 1000ms, RunOutcome::Incompatible,
                                 std::nullopt},
                    OpenWaitCase{"restart_ends_during_the_check", 1500ms, 1400ms, RunOutcome::Incompatible,
                                 sim::BOOT_CHATTER[0]},
                    OpenWaitCase{"restart_longer_wait", 1500ms, 2000ms, RunOutcome::Done, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Latency, EachAnswerWaitsForTheTimersNextTick) {
    auto link = sim::open_simulated_link("sim:loopback", {.latency = 16ms});
    EXPECT_EQ(link->latency_timer(), 16ms);
    ASSERT_TRUE(check_device(*link)); // answered at the first tick
    EXPECT_EQ(link->now(), 16ms);
    const auto before = link->now();
    read_voltage(*link, 0);
    EXPECT_EQ(link->now() - before, 16ms) << "the acknowledge and both data bytes come in one burst";
    EXPECT_EQ(sim::open_simulated_link("sim:loopback")->latency_timer(), std::nullopt);
}

// A 330-point sweep on a 16 ms bridge: the run sees its time per point far above what the link
// allows, and names the timer.
TEST(Latency, ARunMeasuresItsTimePerPointAgainstWhatTheLinkAllows) {
    for (const auto latency : {0ms, 16ms}) {
        SCOPED_TRACE(latency.count());
        measure::RunRequest request;
        request.open = [latency](const std::string& port) {
            return sim::open_simulated_link(port, {.latency = latency});
        };
        request.port = "sim:diode";
        std::size_t points = 0;
        request.job = [&points](SerialLink& ser, const measure::Pause&) {
            points = measure::va_char(ser, 0, 3300, 10, 100.0, false).x.size();
        };
        const measure::RunResult result = measure::run_measurement(request);
        ASSERT_EQ(result.outcome, RunOutcome::Done) << result.detail;
        ASSERT_EQ(points, 330U);
        EXPECT_EQ(result.pace.readings, 660U);
        // 11 bytes a point at 115200 baud and two readings of 20 conversions at divider 32.
        const double allowed_ms = std::chrono::duration<double, std::milli>(result.pace.allowed).count();
        EXPECT_NEAR(allowed_ms / 330, 2.15, 0.01);
        const auto slow = measure::slow_link_text(result.pace, points);
        if (latency == 0ms) {
            EXPECT_EQ(slow, std::nullopt) << *slow;
        } else {
            ASSERT_TRUE(slow);
            EXPECT_EQ(*slow,
                      "32 ms per point; the link allows 2.2 ms — the port's USB-serial latency timer is 16 "
                      "ms, and every answer waits for it (README: Slow sweeps)");
        }
    }
}

TEST(Replug, TheBoardGoesAwayOnceAndComesBackPoweredUpAfresh) {
    const sim::SimulatedBoard board("sim:loopback", {.replug_after_bytes = 4});
    auto first = board.open();
    EXPECT_TRUE(check_device(*first));
    remote_mode(*first);
    set_average(*first, 5); // its second byte is the fourth: the board is gone after it
    EXPECT_THROW(read_voltage(*first, 0), LinkError);
    EXPECT_THROW(first->read_byte(), LinkError) << "a link to the board before it went away stays gone";

    auto second = board.open();
    EXPECT_TRUE(check_device(*second));
    remote_mode(*second);
    for (int i = 0; i < 20; ++i) {
        read_voltage(*second, 0); // far beyond three bytes: it does not go away again
    }
    EXPECT_THROW(first->read_byte(), LinkError);
}

TEST(Replug, ARunOnAReplugBoardEndsAsALostConnectionThatSaysThePortWentAway) {
    measure::Curve curve;
    const auto request = testing_support::resistor_va_request(
        [](const std::string& port) { return sim::open_simulated_link(port, {.replug_after_bytes = 40}); },
        "sim:resistor", curve);
    const measure::RunResult result = measure::run_measurement(request);
    EXPECT_EQ(result.outcome, RunOutcome::ConnectionLost);
    EXPECT_EQ(measure::lost_text(result.detail, 0, 1),
              "the port went away during the measurement; nothing kept");
}

} // namespace
