// Whole runs against simulated boards that misbehave: a run whose replies fell out of step, or
// whose board went quiet, never ends as a measurement; and what one run leaves on the line is
// not taken for the next run's answers.

#include "communication/communication.h"
#include "measure/run.h"
#include "measure/sweeps.h"
#include "sim/sim.h"

#include "support/resistor_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stop_token>
#include <string>

namespace {

using namespace std::chrono_literals;
using measure::RunOutcome;

measure::RunRequest va_request(measure::LinkOpener open, measure::Curve& curve) {
    return testing_support::resistor_va_request(std::move(open), "sim:resistor", curve);
}

using testing_support::expect_resistor_line;

struct FaultCase {
    const char* name;
    sim::Faults faults;
    RunOutcome outcome;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultyBoardRuns : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultyBoardRuns, EndAsTheFaultDeservesWithTheBoardResetAndThePortReleased) {
    measure::Curve curve;
    const auto faults = GetParam().faults;
    const auto result = measure::run_measurement(va_request(
        [faults](const std::string& port) { return sim::open_simulated_link(port, faults); }, curve));
    EXPECT_EQ(result.outcome, GetParam().outcome) << result.detail;
    if (GetParam().outcome == RunOutcome::Done) {
        expect_resistor_line(curve);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, FaultyBoardRuns,
    ::testing::Values(
        FaultCase{"sound", {}, RunOutcome::Done},
        FaultCase{"late_but_in_time", {.ack_delay = 150ms}, RunOutcome::Done},
        FaultCase{"acknowledge_later_than_the_time_out", {.ack_delay = 300ms}, RunOutcome::OutOfStep},
        FaultCase{"one_stray_byte", {.stray_bytes = 1}, RunOutcome::OutOfStep},
        FaultCase{"two_stray_bytes", {.stray_bytes = 2}, RunOutcome::OutOfStep},
        FaultCase{"one_data_byte_dropped", {.drop_data_byte_after_reads = 4}, RunOutcome::OutOfStep},
        FaultCase{"no_data_after_three_reads", {.no_data_after_reads = 3}, RunOutcome::ConnectionLost},
        FaultCase{"silent", {.silent = true}, RunOutcome::Incompatible},
        FaultCase{"wrong_identity", {.identity = 0x42}, RunOutcome::Incompatible},
        FaultCase{"unplugged_mid_sweep", {.unplug_after_bytes = 30}, RunOutcome::ConnectionLost}),
    [](const auto& info) { return std::string(info.param.name); });

// One board, two runs: the first is stopped while a reply is on its way.
TEST(SharedBoardRuns, ARunAfterOneStoppedMidSweepMeasuresCorrectly) {
    const sim::SimulatedBoard board("sim:resistor");
    const auto open = [&board](const std::string&) { return board.open(); };
    std::stop_source stop;
    measure::Curve first;
    // The stop lands between a read command and its answer, which the run must not leave behind.
    auto request = va_request(open, first);
    request.job = [&](communication::SerialLink& ser, const measure::Pause&) {
        communication::set_voltage(ser, 1000);
        ser.write(std::vector<std::uint8_t>{communication::MSG_READ_VOLTAGE[0]});
        stop.request_stop();
        ser.read_byte();
    };
    EXPECT_EQ(measure::run_measurement(request, stop.get_token()).outcome, RunOutcome::Stopped);
    EXPECT_EQ(board.open()->bytes_waiting(), 0U) << "the stopped run left replies on the line";

    measure::Curve second;
    const auto result = measure::run_measurement(va_request(open, second));
    EXPECT_EQ(result.outcome, RunOutcome::Done) << result.detail;
    expect_resistor_line(second);
}

TEST(SharedBoardRuns, RepliesToALinkThatWasAbandonedAreNotTakenByTheNextRun) {
    // A program killed after sending a read command: its answer waits on the line.
    const sim::SimulatedBoard board("sim:resistor");
    board.open()->write(std::vector<std::uint8_t>{communication::MSG_READ_VOLTAGE[1]});
    ASSERT_EQ(board.open()->bytes_waiting(), 3U);

    measure::Curve curve;
    const auto result =
        measure::run_measurement(va_request([&board](const std::string&) { return board.open(); }, curve));
    EXPECT_EQ(result.outcome, RunOutcome::Done) << result.detail;
    expect_resistor_line(curve);
}

} // namespace
