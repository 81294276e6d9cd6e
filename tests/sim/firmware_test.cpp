// The firmware model answers the board's command set byte for byte.

#include "communication/commands.h"
#include "communication/errors.h"
#include "communication/operations.h"
#include "sim/firmware.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using namespace communication;
using Bytes = std::vector<std::uint8_t>;

// Checks the simulated board at two levels. Most tests push raw command bytes into a bare firmware
// object through feed, which hands back the replies they caused; read and set_dac build on it to
// read a channel and set a DAC. The last tests go through whole simulated links instead, for the
// port names and for what a link does when nothing is waiting or it has been closed. Each fixture
// test gets a firmware of its own, but within a test settings carry over from one feed to the
// next, so the order of calls matters.
class FirmwareTest : public ::testing::Test {
protected:
    explicit FirmwareTest(const std::string& model = "loopback")
        : fw_(sim::make_circuit(model), {}, 1) {}

    // Feeds the bytes and returns every reply they caused.
    Bytes feed(const Bytes& bytes) {
        // Every byte arrives at time 0; the replies are taken straight from the queue, so the
        // times stored with them play no part.
        for (const std::uint8_t b : bytes) {
            fw_.receive(b, sim::Time{0});
        }
        Bytes replies;
        for (const sim::TimedByte& t : fw_.transmit_queue()) {
            replies.push_back(t.byte);
        }
        // Without this, the next call would return these replies again, and read, which expects
        // exactly three bytes, would fail.
        fw_.transmit_queue().clear();
        return replies;
    }

    // One read command, checked for its acknowledge; the code it returns.
    int read(int channel) {
        const Bytes reply = feed({MSG_READ_VOLTAGE[static_cast<std::size_t>(channel)]});
        EXPECT_EQ(reply.size(), 3U);
        // EXPECT_EQ records the failure but lets the test go on, so this return keeps the indexing
        // below within the reply.
        if (reply.size() != 3) {
            return -1;
        }
        EXPECT_EQ(reply[0], MSG_ACK);
        // The low byte comes first: 0xD9, 0x04 is 217 + 256 * 4 = 1241.
        return reply[1] + 256 * reply[2];
    }

    Bytes set_dac(int channel, int millivolts) {
        const int code = dac_code(millivolts);
        return feed({MSG_SET_VOLTAGE[static_cast<std::size_t>(channel)],
                     static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)});
    }

    sim::Firmware fw_;
};

struct Exchange {
    const char* what;
    Bytes sent;
    Bytes answered;
};

// The rows share one firmware, so each must end on a complete command, or the next row's first
// byte would be taken as an argument. The 0xFF rows show the difference: after 0xF0 it is the
// averaging count and gets no answer, after 0xE6 0x03 it is a command again and is echoed.
TEST_F(FirmwareTest, AnswersOnlyTheCommandsThatHaveAnAnswer) {
    const Exchange cases[] = {
        {"identity check echoes 0xFF", {0xFF}, {0xFF}},
        {"remote mode is acknowledged", {0xDE}, {0x06}},
        {"DAC 0 set-point", {0xD2, 0xD9, 0x04}, {}},
        {"DAC 1 set-point", {0xD3, 0x00, 0x10}, {}},
        {"buffer on and off", {0xDD, 0xDC}, {}},
        {"prescaler", {0xE6, 0x05}, {}},
        {"averaging", {0xF0, 0x10}, {}},
        {"reset", {0x52}, {}},
        {"unknown bytes", {0x00, 0x06, 0x41, 0xC7, 0xCC, 0xD1, 0xD4, 0xE5, 0xFE}, {}},
        {"an argument byte of 0xFF is no identity check", {0xF0, 0xFF}, {}},
        {"set-point bytes that look like commands", {0xD2, 0xFF, 0xDE}, {}},
        {"a command after a complete argument is answered", {0xE6, 0x03, 0xFF}, {0xFF}},
    };
    for (const Exchange& c : cases) {
        EXPECT_EQ(feed(c.sent), c.answered) << c.what;
    }
}

TEST_F(FirmwareTest, ReadsEachChannelLowByteFirst) {
    set_dac(0, 2000);
    set_dac(1, 1000);
    // Loopback: A0 = DAC 0, A1 = DAC 1, D12 = DAC 0 / 2, D11 = ground.
    const int expected[] = {dac_code(2000), dac_code(1000), dac_code(2000) / 2, 0};
    // Two codes of tolerance leave room for the noise on a reading and for the integer division in
    // the halved value.
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(read(channel), expected[channel], 2) << "ADC " << channel;
    }
}

struct DacCase {
    Bytes sent;
    int channel;
    int code;
};

// Looks at the stored code itself, so no ADC noise enters and the match is exact. 0x0FFE is 4094
// and kept; 0x1000 is 4096 and becomes 4095, not 0 as it would if the upper bits were masked off.
TEST_F(FirmwareTest, StoresDacCodesAndSaturatesAbove4095) {
    const DacCase cases[] = {
        {{0xD2, 0xD9, 0x04}, 0, 1241}, {{0xD3, 0xFE, 0x0F}, 1, 4094}, {{0xD2, 0x00, 0x10}, 0, 4095},
        {{0xD3, 0xFF, 0xFF}, 1, 4095}, {{0xD2, 0x00, 0x00}, 0, 0},
    };
    for (const DacCase& c : cases) {
        feed(c.sent);
        EXPECT_EQ(fw_.dac_code(c.channel), c.code) << "channel " << c.channel;
    }
}

// Index 11 already gives the largest divider, 256, and higher indexes stay there.
TEST_F(FirmwareTest, MapsPrescalerIndexToDivider) {
    const std::pair<std::uint8_t, int> cases[] = {{0, 1},    {3, 6},    {8, 32},   {10, 128},
                                                  {11, 256}, {12, 256}, {255, 256}};
    for (const auto& [index, divider] : cases) {
        feed({MSG_SET_PRES, index});
        EXPECT_EQ(fw_.adc_divider(), divider) << "index " << int(index);
    }
}

// A count of 0 is kept as 1. It is sent after 255, so the 1 cannot be left over from the first
// row.
TEST_F(FirmwareTest, SetsAveragingCount) {
    const std::pair<std::uint8_t, int> cases[] = {{1, 1}, {20, 20}, {255, 255}, {0, 1}};
    for (const auto& [sent, kept] : cases) {
        feed({MSG_SET_AVG, sent});
        EXPECT_EQ(fw_.averaging(), kept) << "sent " << int(sent);
    }
}

TEST_F(FirmwareTest, ResetRestoresTheStartingDefaults) {
    EXPECT_EQ(fw_.adc_divider(), 32);
    EXPECT_EQ(fw_.averaging(), 20);
    EXPECT_TRUE(fw_.buffer_enabled());
    feed({0xD2, 0x00, 0x08, 0xD3, 0x00, 0x04, 0xDC, 0xE6, 0x02, 0xF0, 0x05});
    // The reset proves nothing unless the settings really changed first. The buffer command sits
    // behind two set-points, so this also shows that their argument bytes were counted correctly.
    ASSERT_FALSE(fw_.buffer_enabled());
    EXPECT_EQ(feed({MSG_RESET}), Bytes{});
    EXPECT_EQ(fw_.dac_code(0), 0);
    EXPECT_EQ(fw_.dac_code(1), 0);
    EXPECT_TRUE(fw_.buffer_enabled());
    EXPECT_EQ(fw_.adc_divider(), 32);
    EXPECT_EQ(fw_.averaging(), 20);
}

TEST_F(FirmwareTest, AveragingNarrowsTheNoise) {
    set_dac(1, 1650);
    // Sets the averaging count, takes 300 readings and returns their standard deviation in ADC
    // codes. On the way it checks that averaging leaves the mean where it was.
    const auto spread = [&](std::uint8_t count) {
        feed({MSG_SET_AVG, count});
        std::vector<double> codes;
        for (int i = 0; i < 300; ++i) {
            codes.push_back(read(1));
        }
        const double mean = std::accumulate(codes.begin(), codes.end(), 0.0) / codes.size();
        double sq = 0.0;
        for (const double c : codes) {
            sq += (c - mean) * (c - mean);
        }
        EXPECT_NEAR(mean, dac_code(1650), 0.5) << "averaging " << int(count);
        return std::sqrt(sq / codes.size());
    };
    const double single = spread(1);
    EXPECT_GT(single, 0.6);
    EXPECT_LT(single, 1.5);
    EXPECT_LT(spread(255), 0.3);
}

// Swaps the circuit only; the firmware and the helpers stay those of the base fixture.
class DacZeroBufferTest : public FirmwareTest {
protected:
    // The gate of the N-MOS draws no current: A0 shows DAC 0's own output.
    DacZeroBufferTest()
        : FirmwareTest("nmos") {}
};

TEST_F(DacZeroBufferTest, BufferKeepsClearOfTheRailsAndUnbufferedReachesThem) {
    struct Case {
        std::uint8_t buffer;
        int millivolts;
        int low, high; // expected code range on A0
    };
    const Case cases[] = {
        {MSG_BUFF_EN, 0, 230, 270}, {MSG_BUFF_EN, 3300, 3825, 3870},  {MSG_BUFF_EN, 1650, 2045, 2050},
        {MSG_BUFF_DIS, 0, 0, 1},    {MSG_BUFF_DIS, 3300, 4094, 4095}, {MSG_BUFF_DIS, 1650, 2045, 2050},
    };
    // The largest count, because each case takes a single reading and some ranges are only two
    // codes wide.
    feed({MSG_SET_AVG, 255});
    for (const Case& c : cases) {
        feed({c.buffer});
        set_dac(0, c.millivolts);
        const int code = read(0);
        EXPECT_GE(code, c.low) << (c.buffer == MSG_BUFF_EN ? "buffered " : "unbuffered ") << c.millivolts;
        EXPECT_LE(code, c.high) << (c.buffer == MSG_BUFF_EN ? "buffered " : "unbuffered ") << c.millivolts;
    }
}

TEST(SimulatedPorts, EveryListedPortOpensAndIdentifies) {
    const std::vector<std::string> expected = {"sim:resistor",    "sim:diode",      "sim:led",
                                               "sim:npn",         "sim:npn-output", "sim:nmos",
                                               "sim:nmos-output", "sim:loopback"};
    // Compares the order of the list as well as its contents.
    EXPECT_EQ(sim::simulated_ports(), expected);
    for (const std::string& port : sim::simulated_ports()) {
        EXPECT_TRUE(sim::is_simulated_port(port));
        auto link = sim::open_simulated_link(port);
        EXPECT_TRUE(check_device(*link)) << port;
    }
}

// The prefix alone is not enough: the model must exist and match in case.
TEST(SimulatedPorts, RejectsNamesThatAreNotSimulatedBoards) {
    for (const std::string port : {"sim:", "sim:transistor", "sim:Diode", "/dev/ttyUSB0", "COM3", ""}) {
        EXPECT_THROW(sim::open_simulated_link(port), LinkError) << '"' << port << '"';
    }
    EXPECT_FALSE(sim::is_simulated_port("/dev/ttyS0"));
}

// A time-out is an empty result, not an exception; LinkError is kept for a link that is gone, as
// the next test shows.
TEST(SimulatedLink, NothingPendingIsATimeOut) {
    auto link = sim::open_simulated_link("sim:loopback");
    EXPECT_EQ(link->read_byte(), std::nullopt);
    set_voltage(*link, 1000); // no answer awaited, none given
    EXPECT_EQ(link->read_byte(), std::nullopt);
}

TEST(SimulatedLink, ClosedLinkRefusesWritesAndReads) {
    auto link = sim::open_simulated_link("sim:loopback");
    link->close();
    EXPECT_THROW(check_device(*link), LinkError);
    EXPECT_THROW(link->read_byte(), LinkError);
    link->close(); // a second close is harmless
}

} // namespace
