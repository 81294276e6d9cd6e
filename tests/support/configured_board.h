#pragma once

// A simulated board set up as every run sets it up before its procedure: checked, remote mode,
// divider 32, DAC 0 buffer on, 20 conversions averaged.

#include "communication/operations.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support {

inline std::unique_ptr<communication::SerialLink> configured_board(const std::string& port,
                                                                   std::uint64_t seed = 1) {
    auto link = sim::open_simulated_link(port, {}, seed);
    EXPECT_TRUE(communication::check_device(*link));
    communication::remote_mode(*link);
    communication::set_prescaler(*link, 8);
    communication::buffer_enable(*link);
    communication::set_average(*link, 20);
    return link;
}

} // namespace testing_support
