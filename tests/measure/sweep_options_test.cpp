// The sweep's remedies on the wire: a pause after every set-point (settle), the DAC at 0 V between
// points (dwell) and the set-points walked down, or up and then down, on the simulated board's
// virtual clock. A run without them goes without them: the byte-level tests hold it to the plain
// sweep's bytes.

#include "communication/commands.h"
#include "communication/operations.h"
#include "measure/channels.h"
#include "measure/run.h"
#include "measure/sweep_link.h"
#include "measure/sweeps.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace communication;
using namespace std::chrono_literals;
using measure::Direction;
using measure::SweepOptions;

// Every write with the link's time when it began.
struct Write {
    std::chrono::nanoseconds at;
    std::vector<std::uint8_t> bytes;
};

// Forwards every call to the link it owns and logs each write on the way. The log is held by
// reference because the link is handed over to the run, while the test reads the log afterwards,
// so the log must outlive the link.
class Timed final : public SerialLink {
public:
    Timed(std::unique_ptr<SerialLink> inner, std::vector<Write>& writes)
        : inner_(std::move(inner))
        , writes_(writes) {}
    void write(std::span<const std::uint8_t> bytes) override {
        // The time is taken before forwarding, so whatever the inner write and later idling take
        // falls into the gap to the next entry. The bytes are copied because a span only borrows
        // them.
        writes_.push_back({inner_->now(), {bytes.begin(), bytes.end()}});
        inner_->write(bytes);
    }
    std::optional<std::uint8_t> read_byte() override { return inner_->read_byte(); }
    void close() override { inner_->close(); }
    std::size_t bytes_waiting() override { return inner_->bytes_waiting(); }
    std::chrono::nanoseconds now() const override { return inner_->now(); }
    // Pauses and timestamps go to the same inner link, so both follow one clock.
    void idle(std::chrono::milliseconds d) override { inner_->idle(d); }

private:
    std::unique_ptr<SerialLink> inner_;
    std::vector<Write>& writes_;
};

struct Sweep {
    std::vector<Write> writes;
    std::vector<measure::Curve> curves;
    measure::RunResult result;
};

// A VA sweep of sim:diode from 500 to 1000 mV in 100 mV steps, with these remedies.
Sweep run(const SweepOptions& options) {
    Sweep s;
    measure::RunRequest request;
    // Both lambdas refer to the local result, so the request must not be used after this function
    // returns.
    request.open = [&s](const std::string& port) -> std::unique_ptr<SerialLink> {
        return std::make_unique<Timed>(sim::open_simulated_link(port), s.writes);
    };
    request.port = "sim:diode";
    request.settings.sweep = options;
    request.job = [&s](SerialLink& ser, const measure::Pause&) {
        // Called once per direction, so a run in both directions leaves two curves. The stop of
        // 1000 is not applied, which gives five points, 500 to 900 mV.
        measure::for_each_direction(
            ser, [&](Direction) { s.curves.push_back(measure::va_char(ser, 500, 1000, 100, 100.0, false)); });
    };
    s.result = measure::run_measurement(request);
    return s;
}

// The DAC 0 set-points' codes, in order, and when each was written.
std::vector<std::pair<int, std::chrono::nanoseconds>> set_points(const std::vector<Write>& writes) {
    std::vector<std::pair<int, std::chrono::nanoseconds>> points;
    for (const Write& w : writes) {
        if (w.bytes.size() == 3 && w.bytes[0] == MSG_SET_VOLTAGE[0]) {
            // The code follows the command byte, low byte first: 0x6D, 0x02 gives 109 + 256 * 2 =
            // 621.
            points.emplace_back(w.bytes[1] + 256 * w.bytes[2], w.at);
        } else if (w.bytes.size() >= 1 && w.bytes[0] == MSG_SET_VOLTAGE[0]) {
            // A command split from its code would also blur the timestamps, since one entry stands
            // for one whole set-point.
            ADD_FAILURE() << "a set-point's command went out without its code";
        }
    }
    return points;
}

std::vector<int> codes_of(const std::vector<std::pair<int, std::chrono::nanoseconds>>& points) {
    std::vector<int> codes;
    for (const auto& [code, at] : points) {
        codes.push_back(code);
    }
    return codes;
}

std::vector<int> codes(std::initializer_list<int> millivolts) {
    std::vector<int> c;
    for (const int mv : millivolts) {
        // Zero is expected as the literal code 0, without going through the conversion.
        c.push_back(mv == 0 ? 0 : dac_code(mv));
    }
    return c;
}

TEST(SweepOptions, SettleWaitsAfterEverySetPointBeforeItsReadings) {
    const Sweep s = run({.settle_ms = 20});
    ASSERT_EQ(s.result.outcome, measure::RunOutcome::Done) << s.result.detail;
    // The closing 0 is the sweep's own return to 0 V after its last point.
    EXPECT_EQ(codes_of(set_points(s.writes)), codes({500, 600, 700, 800, 900, 0})) << "the same set-points";
    // Each set-point is compared with whichever write follows it, so the loop stops one entry
    // short.
    for (std::size_t i = 0; i + 1 < s.writes.size(); ++i) {
        if (s.writes[i].bytes.size() == 3 && s.writes[i].bytes[0] == MSG_SET_VOLTAGE[0]) {
            EXPECT_GE(s.writes[i + 1].at - s.writes[i].at, 20ms) << "after write " << i;
        }
    }
    EXPECT_LT(s.result.pace.taken, 50ms) << "the settling is no slowness of the link";
}

TEST(SweepOptions, DwellReturnsTheDacToZeroBetweenPoints) {
    const Sweep s = run({.dwell_ms = 50});
    ASSERT_EQ(s.result.outcome, measure::RunOutcome::Done) << s.result.detail;
    const auto points = set_points(s.writes);
    EXPECT_EQ(codes_of(points), codes({500, 0, 600, 0, 700, 0, 800, 0, 900, 0}));
    // Zeros sit at the odd indices: points[1] is the first 0 and points[2] is 600 mV. The bound
    // leaves out the final 0 at index 9, which no set-point follows.
    for (std::size_t i = 1; i + 1 < points.size(); i += 2) {
        EXPECT_GE(points[i + 1].second - points[i].second, 50ms) << "the DAC rests at 0 V before point " << i;
    }
}

TEST(SweepOptions, DirectionWalksTheSameSetPointsDownOrUpThenDown) {
    const Sweep down = run({.direction = Direction::down});
    EXPECT_EQ(codes_of(set_points(down.writes)), codes({900, 800, 700, 600, 500, 0}));
    ASSERT_EQ(down.curves.size(), 1U);

    const Sweep both = run({.direction = Direction::both});
    // Each direction is a complete sweep with its own closing 0, so a 0 parts the two runs and 900
    // is applied twice.
    EXPECT_EQ(codes_of(set_points(both.writes)),
              codes({500, 600, 700, 800, 900, 0, 900, 800, 700, 600, 500, 0}));
    ASSERT_EQ(both.curves.size(), 2U);
    // The closing 0 is not counted among a curve's set-points.
    EXPECT_EQ(both.curves[1].readings.set_points.size(), 5U);
    EXPECT_GT(both.curves[1].x.front(), both.curves[1].x.back())
        << "the down curve as measured, from the top";
}

TEST(SweepOptions, UpIsThePlainSweep) {
    const Sweep plain = run({});
    const Sweep up = run({.direction = Direction::up});
    ASSERT_EQ(plain.writes.size(), up.writes.size());
    for (std::size_t i = 0; i < plain.writes.size(); ++i) {
        EXPECT_EQ(plain.writes[i].bytes, up.writes[i].bytes);
        // Times can be compared exactly because the virtual clock repeats from run to run.
        EXPECT_EQ(plain.writes[i].at, up.writes[i].at);
    }
}

TEST(SweepOptions, DirectionsAreNamedAsTheOptionTakesThem) {
    for (const Direction d : {Direction::up, Direction::down, Direction::both}) {
        EXPECT_EQ(measure::direction_named(measure::direction_name(d)), d);
    }
    // A name that does not match exactly yields no direction instead of a default.
    EXPECT_FALSE(measure::direction_named("Up"));
    EXPECT_FALSE(measure::direction_named(""));
}

} // namespace
