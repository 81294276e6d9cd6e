// The general-purpose sweep: its set-up, its pause, and a fresh reading per source and point.

#include "communication/errors.h"
#include "measure/custom.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using measure::CustomSweep;
using testing_support::commands;
using testing_support::ModelLink;
using Commands = std::vector<std::string>;

// The order matters: the values are passed as plain ints and index measure::CUSTOM_SOURCES, so
// U_2_U_3 is 5.
enum Source { U_0, U_1, U_2, U_3, U_0_U_1, U_2_U_3 };

// ADC n reads 100 * (n + 1) + DAC 0 in mV as a code, so every source has its own value.
ModelLink board() {
    ModelLink link;
    link.adc = [](int channel, const std::array<int, 2>& dac) { return 100 * (channel + 1) + dac[0]; };
    return link;
}

// The sweep runs from 10 to 30 in steps of 10 with the stop left out, so it has two points, 10 and
// 20.
TEST(CustomSweep, SetsDac1ThenDac0ToZeroPausesOnceThenSweeps) {
    ModelLink link = board();
    std::vector<long long> pauses;
    std::size_t bytes_before_pause = 0;
    const auto curve = measure::custom_sweep(link, CustomSweep{3300, 10, 30, 10, U_0, U_1}, {},
                                             [&](std::chrono::milliseconds d) {
                                                 // Nothing sleeps here: the callback notes the length
                                                 // asked for and how much had been sent by then. Six
                                                 // bytes are two three-byte commands, so the pause
                                                 // comes after both DACs are set and before the first
                                                 // point.
                                                 pauses.push_back(d.count());
                                                 bytes_before_pause = link.written.size();
                                             });
    EXPECT_EQ(pauses, std::vector<long long>{1000});
    // The code goes out low byte first: 4096 is 0x1000, sent as 00 10.
    EXPECT_EQ(testing_support::hex({link.written.begin(), link.written.begin() + 6}), "D3 00 10 D2 00 00")
        << "DAC2 at 3300 mV goes out as code 4096";
    EXPECT_EQ(bytes_before_pause, 6u);
    EXPECT_EQ(commands(link.written),
              (Commands{"DAC1=3300", "DAC0=0", "DAC0=10", "ADC0", "ADC1", "DAC0=20", "ADC0", "ADC1"}))
        << "DAC 0 is not returned to 0 at the end";
    // At DAC 0 = 10 the model gives ADC 0 the code 100 + 10 = 110, and ADC 1 the code 200 + 10 =
    // 210.
    EXPECT_EQ(curve.x, (std::vector<double>{3300.0 * 110 / 4096, 3300.0 * 120 / 4096}));
    EXPECT_EQ(curve.y, (std::vector<double>{3300.0 * 210 / 4096, 3300.0 * 220 / 4096}));
}

TEST(CustomSweep, EachSourceTakesItsOwnReadingsInOrder) {
    // A difference reads its two channels in order and subtracts the second: 100 - 200 = -100
    // codes for U_0_U_1. A channel used by both axes is read once for each, hence ADC1 twice in
    // the first case.
    const struct {
        int x, y;
        Commands reads;
        double x_value, y_value; // at DAC 0 = 0 (codes 100, 200, 300, 400)
    } cases[] = {
        {U_0_U_1, U_1, {"ADC0", "ADC1", "ADC1"}, 3300.0 * -100 / 4096, 3300.0 * 200 / 4096},
        {U_1, U_1, {"ADC1", "ADC1"}, 3300.0 * 200 / 4096, 3300.0 * 200 / 4096},
        {U_2_U_3, U_3, {"ADC2", "ADC3", "ADC3"}, 3300.0 * -100 / 4096, 3300.0 * 400 / 4096},
        {U_2, U_0_U_1, {"ADC2", "ADC0", "ADC1"}, 3300.0 * 300 / 4096, 3300.0 * -100 / 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(measure::CUSTOM_SOURCES[c.x]) + " against " +
                     std::string(measure::CUSTOM_SOURCES[c.y]));
        ModelLink link = board();
        const auto curve = measure::custom_sweep(link, CustomSweep{0, 0, 2, 1, c.x, c.y}, {}, [](auto) {});
        // DAC0=0 is expected twice in a row, once from the set-up and once as the first point of
        // the sweep.
        Commands expected{"DAC1=0", "DAC0=0"};
        for (int v : {0, 1}) {
            expected.push_back("DAC0=" + std::to_string(v));
            expected.insert(expected.end(), c.reads.begin(), c.reads.end());
        }
        EXPECT_EQ(commands(link.written), expected);
        EXPECT_EQ(curve.x.front(), c.x_value);
        EXPECT_EQ(curve.y.front(), c.y_value);
    }
}

// A step of 0 would never reach the stop. The empty link shows that the check comes before the
// set-up commands too, so the outputs stay untouched.
TEST(CustomSweep, StepThatIsNotPositiveSendsNothing) {
    ModelLink link = board();
    EXPECT_THROW(measure::custom_sweep(link, CustomSweep{0, 0, 10, 0, U_0, U_1}, {}, [](auto) {}),
                 communication::ValidationError);
    EXPECT_TRUE(link.written.empty());
}

} // namespace
