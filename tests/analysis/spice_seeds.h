#pragma once

// The noise the ngspice coverage tests read their curves with: how many seeds per card and noise
// level (40; VANTREL_SPICE_SEEDS=200 looks closer), and the noise levels in LSB. One place for
// the analysis's parameters and the fitted cards' values.

#include <cstdlib>

namespace spice_test {

inline const int SEEDS =
    std::getenv("VANTREL_SPICE_SEEDS") ? std::atoi(std::getenv("VANTREL_SPICE_SEEDS")) : 40;
inline constexpr double NOISES[] = {0.5, 1.0, 2.0};

} // namespace spice_test
