// The board side of one run: what reaches the wire in which order, and how each way a run can
// end is reported, with the port released on every path.

#include "communication/errors.h"
#include "communication/operations.h"
#include "measure/form.h"
#include "measure/run.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace {

using communication::LinkError;
using communication::SerialLink;
using measure::RunOutcome;
using measure::RunRequest;
using testing_support::commands;
using testing_support::FakeLink;
using Commands = std::vector<std::string>;

// Hands the run a link that forwards to a FakeLink the test keeps.
class Borrowed : public SerialLink {
public:
    // The fake is held by reference and must outlive this object. The run owns and destroys the
    // wrapper, while the fake stays behind with the bytes written and the closed flag for the test
    // to inspect.
    explicit Borrowed(FakeLink& fake)
        : fake_(fake) {}
    void write(std::span<const std::uint8_t> bytes) override { fake_.write(bytes); }
    std::optional<std::uint8_t> read_byte() override { return fake_.read_byte(); }
    void close() override { fake_.close(); }
    std::size_t bytes_waiting() override { return fake_.bytes_waiting(); }
    // Passing the check on lets a fake whose write blocks call it, as the stuck-write test at the
    // end needs.
    void set_interruption(std::function<void()> check) override { fake_.set_interruption(std::move(check)); }

private:
    FakeLink& fake_;
};

// A new fixture is built for each test, so the recorded port and counts start from their initial
// values.
class Run : public ::testing::Test {
protected:
    // The default job sends one set-point, which appears as "DAC0=1000" in the expected commands.
    // The lambdas below capture this fixture, so a request must not outlive it.
    RunRequest request(measure::Job job = [](SerialLink& ser, const measure::Pause&) {
        communication::set_voltage(ser, 1000);
    }) {
        RunRequest r;
        r.open = [this](const std::string& port) -> std::unique_ptr<SerialLink> {
            // Recorded before the link is made, so an empty opened_port shows that the opener was
            // never called.
            opened_port = port;
            return std::make_unique<Borrowed>(board);
        };
        r.port = "/dev/ttyTEST";
        r.job = std::move(job);
        // Keeps how much had been written when the run reported the check as passed, which fixes
        // the place of that report in the order of commands.
        r.on_checked = [this] { checked_after_bytes = static_cast<int>(board.written.size()); };
        return r;
    }

    FakeLink board;
    // How much of board.written has already been acknowledged; used by the test of a board that
    // sends no data.
    int acknowledged_ = 0;
    std::string opened_port;
    // Stays -1 while the callback has not run, since 0 would be a possible count.
    int checked_after_bytes = -1;
};

// After the identity 0xFF, remote mode meets a wrong byte, then a time-out, then the 0x06 that
// acknowledges it, so REMOTE goes out three times. The settings {3, false, 255} come back as PRES
// 3, BUF OFF and AVG 255.
TEST_F(Run, SuccessfulRunSendsCheckConfigurationJobAndResetInOrder) {
    board.reply({0xFF}).reply({0x15}).timeout().reply(
        {0x06}); // identity; remote mode acknowledged third time
    auto r = request();
    r.settings = {3, false, 255};
    const auto result = measure::run_measurement(r);

    EXPECT_EQ(result.outcome, RunOutcome::Done);
    EXPECT_EQ(opened_port, "/dev/ttyTEST");
    EXPECT_EQ(commands(board.written), (Commands{"CHECK", "REMOTE", "REMOTE", "REMOTE", "PRES 3", "BUF OFF",
                                                 "AVG 255", "DAC0=1000", "RESET"}));
    EXPECT_EQ(checked_after_bytes, 1) << "the GUI hears of the check before the board is configured";
    EXPECT_TRUE(board.closed);
}

// The request's settings are left untouched here. The wire carries the prescaler's index, 8, and
// not the divider 32.
TEST_F(Run, DefaultSettingsAreDivider32BufferOnAveraging20) {
    board.reply({0xFF, 0x06});
    measure::run_measurement(request());
    EXPECT_EQ(commands(board.written),
              (Commands{"CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20", "DAC0=1000", "RESET"}));
}

// A LinkError from the opener is a connection problem and its message becomes the detail. Another
// exception type from the same place is reported as Error, as a later test shows.
TEST_F(Run, PortThatCannotBeOpenedIsUnableToConnect) {
    auto r = request();
    r.open = [](const std::string&) -> std::unique_ptr<SerialLink> { throw LinkError("no such port"); };
    const auto result = measure::run_measurement(r);
    EXPECT_EQ(result.outcome, RunOutcome::UnableToConnect);
    EXPECT_EQ(result.detail, "no such port");
    EXPECT_EQ(checked_after_bytes, -1);
}

TEST_F(Run, WrongOrMissingIdentityIsIncompatibleAndReleasesThePort) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "no answer" : "wrong answer");
        // A fresh fake for each pass; otherwise the second would still see the CHECK and the
        // closed flag of the first.
        board = FakeLink{};
        if (!silent) {
            board.reply({0x42});
        }
        const auto result = measure::run_measurement(request());
        EXPECT_EQ(result.outcome, RunOutcome::Incompatible);
        // No RESET here: a device that has not identified itself gets nothing beyond the CHECK.
        EXPECT_EQ(commands(board.written), Commands{"CHECK"});
        EXPECT_TRUE(board.closed);
        EXPECT_EQ(checked_after_bytes, -1);
    }
}

// The link fails at the first byte, before the board is identified, so this counts as never
// connected. The same kind of failure after the check is ConnectionLost.
TEST_F(Run, LinkFailureDuringTheCheckIsUnableToConnect) {
    board.fail_after_bytes = 0;
    EXPECT_EQ(measure::run_measurement(request()).outcome, RunOutcome::UnableToConnect);
    EXPECT_TRUE(board.closed);
}

// 3500 is above the 3300 limit and set_voltage refuses it before writing, so no DAC0 command
// appears between the configuration and the RESET.
TEST_F(Run, ProcedureFailureResetsTheBoardAndReportsItsMessage) {
    board.reply({0xFF, 0x06});
    auto r = request([](SerialLink& ser, const measure::Pause&) { communication::set_voltage(ser, 3500); });
    const auto result = measure::run_measurement(r);
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_NE(result.detail.find("3300"), std::string::npos) << result.detail;
    EXPECT_EQ(commands(board.written), (Commands{"CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20", "RESET"}));
    EXPECT_TRUE(board.closed);
}

// Whatever else goes wrong — a fault of the program, here a form value that is not there — ends
// the run with its message, the board reset and the port released.
TEST_F(Run, AnyOtherExceptionIsAnErrorWithItsMessageAndTheBoardResetAndReleased) {
    board.reply({0xFF, 0x06});
    auto r = request([](SerialLink& ser, const measure::Pause&) {
        communication::set_voltage(ser, 1000);
        measure::FormValues none;
        // The argument is evaluated before the call, so the missing value throws first and only
        // DAC0=1000 reaches the wire.
        communication::set_voltage(ser, none.integer("start"));
    });
    const auto result = measure::run_measurement(r);
    EXPECT_EQ(result.outcome, RunOutcome::Error);
    EXPECT_EQ(result.detail, "the form holds no start");
    EXPECT_EQ(commands(board.written),
              (Commands{"CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20", "DAC0=1000", "RESET"}));
    EXPECT_TRUE(board.closed);

    // Not a LinkError, so even a failure to open the port ends as Error and not as
    // UnableToConnect.
    auto throwing_open = request();
    throwing_open.open = [](const std::string&) -> std::unique_ptr<SerialLink> {
        throw std::runtime_error("out of file handles");
    };
    EXPECT_EQ(measure::run_measurement(throwing_open).outcome, RunOutcome::Error);
}

TEST_F(Run, BoardLostMidRunIsConnectionLostAndThePortIsReleased) {
    board.reply({0xFF, 0x06});
    board.fail_after_bytes = 9; // after the configuration, during the set-point
    const auto result = measure::run_measurement(request());
    EXPECT_EQ(result.outcome, RunOutcome::ConnectionLost);
    EXPECT_TRUE(board.closed);
}

// The stop is noticed at the next write: 200 is held back. RESET still goes out although the stop
// is already requested, so it must not pass through the check that ended the job.
TEST_F(Run, StopMidJobSendsResetThroughTheRawLinkAndReportsStopped) {
    board.reply({0xFF, 0x06});
    std::stop_source stop;
    auto r = request([&stop](SerialLink& ser, const measure::Pause&) {
        communication::set_voltage(ser, 100);
        stop.request_stop();
        communication::set_voltage(ser, 200); // never reaches the wire
    });
    const auto result = measure::run_measurement(r, stop.get_token());
    EXPECT_EQ(result.outcome, RunOutcome::Stopped);
    EXPECT_EQ(commands(board.written),
              (Commands{"CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20", "DAC0=100", "RESET"}));
    EXPECT_TRUE(board.closed);
}

TEST_F(Run, StopBeforeTheRunStartsOpensNothing) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(measure::run_measurement(request(), stop.get_token()).outcome, RunOutcome::Stopped);
    // The opener would have stored the port's name, so the empty string shows it was not called.
    EXPECT_EQ(opened_port, "");
}

// The pause asks for an hour, so the test finishes promptly only if the stop cuts the wait short.
TEST_F(Run, PauseEndsWithStoppedOnceAStopIsRequested) {
    board.reply({0xFF, 0x06});
    std::stop_source stop;
    auto r = request([&stop](SerialLink&, const measure::Pause& pause) {
        stop.request_stop();
        pause(std::chrono::hours(1));
    });
    EXPECT_EQ(measure::run_measurement(r, stop.get_token()).outcome, RunOutcome::Stopped);
    EXPECT_EQ(commands(board.written).back(), "RESET");
}

// Four old bytes are waiting before the run. If they were kept, the check would read 0x06 in place
// of 0xFF and the run would end as Incompatible.
TEST_F(Run, BytesLeftOnThePortByAnEarlierRunAreDroppedBeforeTheCheck) {
    board.arrived({0x06, 0x34, 0x02, 0x06}).reply({0xFF, 0x06});
    const auto result = measure::run_measurement(request());
    EXPECT_EQ(result.outcome, RunOutcome::Done) << result.detail;
    EXPECT_EQ(commands(board.written),
              (Commands{"CHECK", "REMOTE", "PRES 8", "BUF ON", "AVG 20", "DAC0=1000", "RESET"}));
}

// Replies that no longer answer the commands they are read for: the run keeps none of its
// readings, still resets the board and releases the port.
struct StepCase {
    // Also used as the suffix of the test's name, where googletest accepts only letters, digits
    // and underscores.
    const char* name;
    std::function<void(FakeLink&)> before; // scripted before the run, after the check's 0xFF
    std::function<void(FakeLink&)> during; // done by the job after its reading
    RunOutcome outcome;
};
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

// Run already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RunReplies : public Run, public ::testing::WithParamInterface<StepCase> {};

// The check's 0xFF is queued first and the case adds what follows. The job takes one reading and
// then lets the case act on the link, so each outcome depends only on the scripted replies.
TEST_P(RunReplies, AreJudgedBeforeTheRunCountsAsDone) {
    board.reply({0xFF});
    GetParam().before(board);
    auto r = request([this](SerialLink& ser, const measure::Pause&) {
        communication::set_voltage(ser, 1000);
        communication::read_voltage(ser, 0);
        GetParam().during(board);
    });
    const auto result = measure::run_measurement(r);
    EXPECT_EQ(result.outcome, GetParam().outcome) << result.detail;
    EXPECT_EQ(commands(board.written).back(), "RESET");
    EXPECT_TRUE(board.closed);
}

// For cases that do nothing after the reading. The job calls the step unconditionally, and an
// empty std::function would throw there.
const auto nothing = [](FakeLink&) {};

// 4095 is the highest code a reading may hold and 4096 the first that is refused. A resend alone
// is no fault: the run stays Done if the lost answer never turns up, and is OutOfStep if it does,
// even after the reset.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunReplies,
    ::testing::Values(
        StepCase{"sound", [](FakeLink& b) { b.reply({0x06}).reading(4095); }, nothing, RunOutcome::Done},
        // Resent after a time-out, and the first answer never came: still in step.
        StepCase{"resent_first_answer_lost", [](FakeLink& b) { b.timeout().reply({0x06}).reading(7); },
                 nothing, RunOutcome::Done},
        StepCase{"code_above_4095", [](FakeLink& b) { b.reply({0x06}).reading(4096); }, nothing,
                 RunOutcome::OutOfStep},
        StepCase{"data_byte_timed_out",
                 [](FakeLink& b) {
                     // The first 0x06 answers remote mode and the second acknowledges the reading.
                     // 0x12 is one of its two data bytes, and the other never comes.
                     b.reply({0x06}).reply({0x06, 0x12}).timeout();
                 },
                 nothing, RunOutcome::OutOfStep},
        StepCase{"bytes_waiting_after_the_job", [](FakeLink& b) { b.reply({0x06}).reading(5); },
                 [](FakeLink& b) { b.arrived({0x06}); }, RunOutcome::OutOfStep},
        // The remote-mode command went out twice and its first answer arrives after the reset.
        StepCase{"late_answer_after_a_resend",
                 [](FakeLink& b) { b.timeout().reply({0x06}).reading(5).timeout().reply({0x06}); }, nothing,
                 RunOutcome::OutOfStep}),
    [](const auto& info) { return std::string(info.param.name); });

// A single missing byte does not end the job, as read_voltage still returns; the run counts them
// and gives up at a bound.
TEST_F(Run, ABoardThatAcknowledgesButSendsNoDataLosesTheConnectionAfterTheBound) {
    board.reply({0xFF, 0x06});
    board.when_empty = [this]() -> std::optional<std::uint8_t> {
        // Acknowledge each read command once, then stay silent for its data.
        if (acknowledged_ < static_cast<int>(board.written.size())) {
            // Moving to the full size, not up by one, gives a single 0x06 for everything written
            // so far, including the configuration bytes and a command of several bytes.
            acknowledged_ = static_cast<int>(board.written.size());
            return 0x06;
        }
        return std::nullopt;
    };
    int readings = 0;
    auto r = request([&readings](SerialLink& ser, const measure::Pause&) {
        // Nothing in the loop ends it; only an exception from read_voltage does.
        for (;;) {
            communication::read_voltage(ser, 0);
            ++readings;
        }
    });
    const auto result = measure::run_measurement(r);
    EXPECT_EQ(result.outcome, RunOutcome::ConnectionLost);
    EXPECT_NE(result.detail.find("stopped sending data"), std::string::npos) << result.detail;
    // Each reading misses two data bytes. With a bound of 10, five readings would return and the
    // sixth would end the run.
    EXPECT_EQ(readings, measure::MAX_MISSING_DATA_BYTES / 2);
    // The board still takes bytes, so the RESET goes out although the connection counts as lost.
    EXPECT_EQ(commands(board.written).back(), "RESET");
    EXPECT_TRUE(board.closed);
}

TEST_F(Run, AStopEndsARunWhoseWriteIsStuckOnABoardThatStoppedReading) {
    // The board takes the configuration, then reads nothing more: every later write waits in
    // slices, asking the interruption check in between, as the serial link does.
    class Stuck : public FakeLink {
    public:
        void write(std::span<const std::uint8_t> bytes) override {
            // By then the configuration is written, so the job's set-point is the first write to
            // hang.
            if (written.size() >= 7) {
                // The loop has no exit of its own: only an exception from interruption() leaves
                // it. A RESET tried after the stop would enter it too, so the check must still
                // throw then, or the test would hang.
                for (slices = 0;; ++slices) {
                    // The check is first asked three times with no stop requested and must let the
                    // write go on waiting; from the fourth time on it has to throw.
                    if (slices == 3) {
                        stop.request_stop(); // pressed while the write hangs
                    }
                    interruption();
                }
            }
            FakeLink::write(bytes);
        }
        // Kept in the fake so that write can request the stop itself, with no second thread.
        std::stop_source stop;
        int slices = 0;
    };
    Stuck stuck;
    stuck.reply({0xFF, 0x06});
    auto r = request();
    // Replaces the fixture's opener, which would lend out the ordinary board.
    r.open = [&stuck](const std::string&) -> std::unique_ptr<SerialLink> {
        return std::make_unique<Borrowed>(stuck);
    };
    const auto result = measure::run_measurement(r, stuck.stop.get_token());
    // A write cut short by the user's stop is Stopped, not ConnectionLost, although the board had
    // ceased to respond.
    EXPECT_EQ(result.outcome, RunOutcome::Stopped);
    EXPECT_TRUE(stuck.closed);
}

} // namespace
