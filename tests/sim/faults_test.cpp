// Each fault knob of the simulated board produces the failure it stands for, as the host's
// operations see it.

#include "communication/commands.h"
#include "communication/errors.h"
#include "communication/operations.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

namespace {

using namespace communication;
using namespace std::chrono_literals;

// A short session on the loopback board; the three codes it reads (ADC 0, 1, 2).
std::vector<int> session(SerialLink& link) {
    remote_mode(link);
    set_voltage(link, 2000, 0);
    set_voltage(link, 1000, 1);
    return {read_voltage(link, 0), read_voltage(link, 1), read_voltage(link, 2)};
}

TEST(Faults, SilentBoardFailsTheCheckAndNeverAcknowledges) {
    auto link = sim::open_simulated_link("sim:loopback", {.silent = true});
    EXPECT_FALSE(check_device(*link));
    EXPECT_THROW(remote_mode(*link), LinkError);
    EXPECT_THROW(read_voltage(*link, 0), LinkError);
}

TEST(Faults, WrongIdentityFailsTheCheck) {
    auto link = sim::open_simulated_link("sim:loopback", {.identity = 0x42});
    EXPECT_FALSE(check_device(*link));
    link->write(std::vector<std::uint8_t>{MSG_CHECK});
    EXPECT_EQ(link->read_byte(), 0x42);
}

struct AckFault {
    const char* what;
    sim::Faults faults;
    bool in_step; // whether the host still reads the right codes
};
void PrintTo(const AckFault& f, std::ostream* os) {
    *os << f.what;
}

class AcknowledgeFaults : public ::testing::TestWithParam<AckFault> {};

// A board must acknowledge within the host's 0.2 s time-out and send nothing else first; when it
// does not, the host resends, the extra answers stay queued and later readings come out wrong.
TEST_P(AcknowledgeFaults, RepliesStayInStepOnlyForAPromptCleanAcknowledge) {
    auto clean = sim::open_simulated_link("sim:loopback", {}, 3);
    const std::vector<int> expected = session(*clean);
    auto faulty = sim::open_simulated_link("sim:loopback", GetParam().faults, 3);
    const std::vector<int> got = session(*faulty);
    if (GetParam().in_step) {
        EXPECT_EQ(got, expected);
    } else {
        EXPECT_NE(got, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Knobs, AcknowledgeFaults,
                         ::testing::Values(AckFault{"no delay", {}, true},
                                           AckFault{"late but in time", {.ack_delay = 150ms}, true},
                                           AckFault{"later than the time-out", {.ack_delay = 300ms}, false},
                                           AckFault{"one stray byte", {.stray_bytes = 1}, false},
                                           AckFault{"two stray bytes", {.stray_bytes = 2}, false}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

TEST(Faults, StrayBytesComeBeforeEachAcknowledge) {
    auto link = sim::open_simulated_link("sim:loopback", {.stray_bytes = 2});
    link->write(std::vector<std::uint8_t>{MSG_REMOTE});
    EXPECT_NE(link->read_byte(), MSG_ACK);
    EXPECT_NE(link->read_byte(), MSG_ACK);
    EXPECT_EQ(link->read_byte(), MSG_ACK);
    EXPECT_EQ(link->read_byte(), std::nullopt);
}

TEST(Faults, LateAcknowledgeArrivesAfterOneTimeOut) {
    auto link = sim::open_simulated_link("sim:loopback", {.ack_delay = 300ms});
    link->write(std::vector<std::uint8_t>{MSG_REMOTE});
    EXPECT_EQ(link->read_byte(), std::nullopt);
    EXPECT_EQ(link->read_byte(), MSG_ACK);
}

struct Unplug {
    long after_bytes;
    int operations_done; // of: check (1 byte), remote (1), set_voltage (1 + 2), read_voltage (1)
};
void PrintTo(const Unplug& u, std::ostream* os) {
    *os << "unplugged after " << u.after_bytes << " bytes";
}

class UnplugFault : public ::testing::TestWithParam<Unplug> {};

TEST_P(UnplugFault, BoardVanishesAfterThatManyBytes) {
    auto link = sim::open_simulated_link("sim:loopback", {.unplug_after_bytes = GetParam().after_bytes});
    const std::function<void()> operations[] = {
        [&] { EXPECT_TRUE(check_device(*link)); },
        [&] { remote_mode(*link); },
        [&] { set_voltage(*link, 1000); },
        [&] { read_voltage(*link, 0); },
    };
    int done = 0;
    for (const auto& op : operations) {
        try {
            op();
            ++done;
        } catch (const LinkError&) {
            break;
        }
    }
    EXPECT_EQ(done, GetParam().operations_done);
    // Once gone, it stays gone.
    EXPECT_THROW(link->read_byte(), LinkError);
    EXPECT_THROW(reset(*link), LinkError);
}

INSTANTIATE_TEST_SUITE_P(Counts, UnplugFault,
                         ::testing::Values(Unplug{0, 0},  // the first write fails
                                           Unplug{1, 0},  // the check's byte goes out, its answer never comes
                                           Unplug{3, 2},  // set_voltage's second write fails
                                           Unplug{5, 3}), // the read command is the byte too many
                         [](const auto& info) {
                             return "after_" + std::to_string(info.param.after_bytes) + "_bytes";
                         });

TEST(Faults, PacedBoardSendsTheSameBytesAsUnpaced) {
    auto unpaced = sim::open_simulated_link("sim:loopback", {}, 5);
    auto paced = sim::open_simulated_link("sim:loopback", {.paced = true}, 5);
    EXPECT_EQ(session(*paced), session(*unpaced));
}

} // namespace
