#pragma once

// Bins: named sets of parameter limits, tried in order; a part goes into the first whose limits
// it all meets, the rest into the fail bin.

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace session {

inline constexpr std::string_view FAIL_BIN = "fail";

struct BinLimit {
    std::string parameter;
    double low = -std::numeric_limits<double>::infinity(); // inclusive
    double high = std::numeric_limits<double>::infinity(); // inclusive
};

struct Bin {
    std::string name;
    std::vector<BinLimit> limits; // all hold; a parameter that is not available meets none
};

// "A:beta=290..310" or "A:beta=290..310,h11=..5000": a name, then one or more limits
// PARAM=LO..HI with either end left open. std::invalid_argument saying what is wrong, e.g. a
// low end above the high, a name that is empty or is "fail".
Bin parse_bin(std::string_view text);

// The limits as typed: "beta=290..310".
std::string limit_text(const BinLimit& limit);

} // namespace session
