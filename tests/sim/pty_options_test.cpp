// The options of vantrel-board-sim.

#include "sim/pty_server.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Checks how command-line arguments become the options of the simulated board. Each test passes a
// list of strings to the parser and inspects the returned structure, or expects
// std::invalid_argument for input it must refuse. Nothing is shared between calls, so the tests
// can run in any order.
TEST(BoardSimOptions, ReadsEveryKnob) {
    const sim::BoardSimOptions o = sim::parse_board_sim_options(
        {"--model", "sim:npn-output", "--seed", "7", "--part-seed", "12", "--silent", "--identity", "0x42",
         "--ack-delay-ms", "300", "--stray-bytes", "2", "--unplug-after", "100", "--paced"});
    // The "sim:" prefix is accepted and dropped.
    EXPECT_EQ(o.model, "npn-output");
    EXPECT_EQ(o.seed, 7U);
    EXPECT_EQ(o.part_seed, 12U);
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
    EXPECT_FALSE(o.part_seed.has_value());
    EXPECT_FALSE(o.faults.silent);
    EXPECT_FALSE(o.faults.identity.has_value());
    // Not 0, which is a limit of its own: a board unplugged after 0 bytes already fails the first
    // write.
    EXPECT_EQ(o.faults.unplug_after_bytes, -1);
    EXPECT_FALSE(o.faults.paced);
}

// Covers unknown names, missing values, numbers of the wrong form or range (256 does not fit the
// identity byte) and a bare word. "--unplug" shows that a shortened option name is not completed
// to "--unplug-after".
TEST(BoardSimOptions, RejectsWhatItDoesNotUnderstand) {
    const std::vector<std::vector<std::string>> cases = {
        {"--model", "transistor"}, {"--model"},      {"--identity", "256"},
        {"--identity", "x"},       {"--seed", "-1"}, {"--ack-delay-ms", "1.5"},
        {"--stray-bytes", ""},     {"--unplug"},     {"diode"},
        {"--part-seed", "-1"},     {"--part-seed"},
    };
    for (const auto& args : cases) {
        EXPECT_THROW(sim::parse_board_sim_options(args), std::invalid_argument) << args.front();
    }
}

TEST(BoardSimOptions, ReadsTheDataFaultsAndTheVersionRequest) {
    const sim::BoardSimOptions o =
        sim::parse_board_sim_options({"--no-data-after", "3", "--drop-data-byte-after", "4"});
    EXPECT_EQ(o.faults.no_data_after_reads, 3);
    EXPECT_EQ(o.faults.drop_data_byte_after_reads, 4);
    EXPECT_FALSE(o.version);
    EXPECT_TRUE(sim::parse_board_sim_options({"--version"}).version);
    EXPECT_TRUE(sim::parse_board_sim_options({"--help"}).help);
    EXPECT_FALSE(o.help);
}

// Read as octal, "010" would be 8 and "066" would be 54. Only the 0x prefix changes the base, so
// "066" and "0x42" both give 66.
TEST(BoardSimOptions, NumbersAreDecimalEvenWithLeadingZeros) {
    EXPECT_EQ(sim::parse_board_sim_options({"--ack-delay-ms", "0300"}).faults.ack_delay, 300ms);
    EXPECT_EQ(sim::parse_board_sim_options({"--stray-bytes", "010"}).faults.stray_bytes, 10);
    EXPECT_EQ(sim::parse_board_sim_options({"--identity", "066"}).faults.identity, 66);
    EXPECT_EQ(sim::parse_board_sim_options({"--identity", "0x42"}).faults.identity, 0x42);
}

// The upper limit is 2^63 - 1, the largest signed 64-bit value; one more is refused, and so is a
// leading space.
TEST(BoardSimOptions, SeedsRangeOverWhatTheCommandLineAccepts) {
    EXPECT_EQ(sim::parse_board_sim_options({"--seed", "0"}).seed, 0U);
    EXPECT_EQ(sim::parse_board_sim_options({"--seed", "9223372036854775807"}).seed, 9223372036854775807U);
    for (const char* refused : {"9223372036854775808", "-1", "1e3", " 7"}) {
        EXPECT_THROW(sim::parse_board_sim_options({"--seed", refused}), std::invalid_argument) << refused;
    }
}

} // namespace
