// The options of vantrel-board-sim.

#include "sim/pty_server.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

TEST(BoardSimOptions, ReadsEveryKnob) {
    const sim::BoardSimOptions o = sim::parse_board_sim_options(
        {"--model", "sim:npn-output", "--seed", "7", "--silent", "--identity", "0x42", "--ack-delay-ms",
         "300", "--stray-bytes", "2", "--unplug-after", "100", "--paced"});
    EXPECT_EQ(o.model, "npn-output");
    EXPECT_EQ(o.seed, 7U);
    EXPECT_TRUE(o.faults.silent);
    EXPECT_EQ(o.faults.identity, 0x42);
    EXPECT_EQ(o.faults.ack_delay, 300ms);
    EXPECT_EQ(o.faults.stray_bytes, 2);
    EXPECT_EQ(o.faults.unplug_after_bytes, 100);
    EXPECT_TRUE(o.faults.paced);
}

TEST(BoardSimOptions, DefaultsToAWellBehavedDiodeBoard) {
    const sim::BoardSimOptions o = sim::parse_board_sim_options({});
    EXPECT_EQ(o.model, "diode");
    EXPECT_FALSE(o.faults.silent);
    EXPECT_FALSE(o.faults.identity.has_value());
    EXPECT_EQ(o.faults.unplug_after_bytes, -1);
    EXPECT_FALSE(o.faults.paced);
}

TEST(BoardSimOptions, RejectsWhatItDoesNotUnderstand) {
    const std::vector<std::vector<std::string>> cases = {
        {"--model", "transistor"}, {"--model"},      {"--identity", "256"},
        {"--identity", "x"},       {"--seed", "-1"}, {"--ack-delay-ms", "1.5"},
        {"--stray-bytes", ""},     {"--unplug"},     {"diode"},
    };
    for (const auto& args : cases) {
        EXPECT_THROW(sim::parse_board_sim_options(args), std::invalid_argument) << args.front();
    }
}

} // namespace
