// The beta and h11 screens against a scripted board whose readings are chosen by hand.

#include "support/gui_test.h"

#include <gmock/gmock.h>

namespace gui_testing {
namespace {

using namespace gui;
using ADC = std::function<int(int channel, const std::array<int, 2>& dac_mv)>;

class SinglePointTest : public testing::Test {
protected:
    // A window whose one port, "scripted", is a board answering the check and remote mode and
    // then every read from `adc`.
    void open_window(ADC adc) {
        auto open = [adc](const std::string&) -> std::unique_ptr<communication::SerialLink> {
            auto board = std::make_unique<testing_support::ModelLink>();
            board->reply({0xFF, 0x06});
            board->adc = adc;
            return board;
        };
        window = std::make_unique<VantrelGUI>(
            recorded(recorder, open, [] { return std::vector<std::string>{"scripted"}; }));
        window->show();
    }
    std::vector<std::string> commands() const { return testing_support::commands(recorder->last()->written); }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<VantrelGUI> window;
};

// Base pair reads 1241 codes apart once DAC 0 is up, the collector pair 1532 apart.
int beta_board(int channel, const std::array<int, 2>& dac) {
    const bool driven = dac[0] >= 1500;
    switch (channel) {
    case 0:
        return driven ? 1341 : 0;
    case 1:
        return driven ? 100 : 0;
    case 2:
        return 1600;
    default:
        return 68;
    }
}

TEST_F(SinglePointTest, BetaIsPrintedInBoldMonospaceThenDone) {
    open_window(beta_board);
    auto& s = window->frame<NPNBeta>();
    fill(s, "scripted", {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.1"}});
    GuiTest::measure_and_wait(s);
    EXPECT_EQ(GuiTest::log(s), "Measuring...\nI_b = 0.100 mA, I_c = 12.346 mA\nBeta = 123\nDone.\n");
    EXPECT_THAT(fragments(*s.status),
                testing::ElementsAre(Fragment{"Measuring...", false, false},
                                     Fragment{"I_b = 0.100 mA, I_c = 12.346 mA", false, true},
                                     Fragment{"Beta = 123", false, true}, Fragment{"Done.", false, false}));
    EXPECT_EQ(commands().back(), "RESET");
    EXPECT_TRUE(recorder->last()->closed);
}

// Base voltage rises 41 codes between the two targets while the current about doubles: the line ends
// with a break, so an empty line comes before "Done.".
int h11_board(int channel, const std::array<int, 2>& dac) {
    const int drive = dac[0];
    const int lower = drive >= 700 ? 741 : drive >= 600 ? 700 : 0;  // ADC 1, the base
    const int across = drive >= 700 ? 250 : drive >= 600 ? 130 : 0; // over 10 kOhm
    switch (channel) {
    case 0:
        return lower + across;
    case 1:
        return lower;
    case 2:
        return 2000;
    default:
        return 1000;
    }
}

TEST_F(SinglePointTest, H11IsPrintedWithAnEmptyLineBeforeDone) {
    open_window(h11_board);
    auto& s = window->frame<NPNH11>();
    fill(s, "scripted",
         {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.01"}, {"stop", "0.02"}});
    GuiTest::measure_and_wait(s);
    // (741 - 700) * 3300 / 4095 mV over (250 - 130) * 3300 / (10000 * 4096) mA.
    const double h11 = (41 * 3300.0 / 4095) / (120 * 3300.0 / (10000 * 4096.0));
    const double ic = 1000 * 3300.0 / (100 * 4096.0);
    EXPECT_EQ(GuiTest::log(s), QString("Measuring...\nh11 = %1 ohm at i_c = %2 mA\n\nDone.\n")
                                   .arg(h11, 0, 'f', 1)
                                   .arg(ic, 0, 'f', 3));
    EXPECT_TRUE(fragments(*s.status)[1].meas);
    EXPECT_THAT(commands(), testing::Contains("DAC0=600"));
    EXPECT_THAT(commands(), testing::Contains("DAC0=700"));
}

// Both targets met at the same readings: h11 has no divisor, so the screen fails instead of
// printing an infinity.
TEST_F(SinglePointTest, AnH11WithoutADivisorTakesTheFailurePath) {
    open_window([](int channel, const std::array<int, 2>& dac) {
        const bool driven = dac[0] >= 600;
        return channel == 0 ? (driven ? 1700 : 0) : channel == 1 ? (driven ? 700 : 0) : 0;
    });
    auto& s = window->frame<NPNH11>();
    fill(s, "scripted",
         {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0.01"}, {"stop", "0.02"}});
    GuiTest::measure_and_wait(s);
    // The fixed message, then its cause.
    EXPECT_EQ(GuiTest::log(s), "Measuring...\n" + QString::fromUtf8(measure::H11_FAILURE_MESSAGE.data()) +
                                   "h11 is undefined: both base currents were met at the same readings\n");
    EXPECT_TRUE(fragments(*s.status).back().red);
    EXPECT_EQ(commands().back(), "RESET");
    EXPECT_TRUE(recorder->last()->closed);
}

// No base current measured: beta would divide by zero.
TEST_F(SinglePointTest, ABetaWithoutBaseCurrentTakesTheFailurePath) {
    open_window([](int channel, const std::array<int, 2>&) { return channel == 2 ? 500 : 0; });
    auto& s = window->frame<NPNBeta>();
    fill(s, "scripted", {{"base_resistor", "10000"}, {"collector_resistor", "100"}, {"start", "0"}});
    GuiTest::measure_and_wait(s);
    EXPECT_EQ(GuiTest::log(s), "Measuring...\n" + QString::fromUtf8(measure::BETA_FAILURE_MESSAGE.data()) +
                                   "Beta is undefined: the base current measured 0\n");
    EXPECT_EQ(commands().back(), "RESET");
}

} // namespace
} // namespace gui_testing
