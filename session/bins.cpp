/*
 * Parses a bin written as NAME:PARAM=LO..HI, with further limits after commas, and writes a single
 * limit back in that form. Malformed text throws std::invalid_argument, so a bin that parse_bin
 * returns has a name and at least one limit. An open end is held as an infinity, which limit_text
 * turns back into empty text.
 */
#include "session/bins.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace session {
namespace {

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// A finite decimal number, the whole text; the empty text is an open end.
double end_of(std::string_view text, double open, std::string_view limit) {
    if (text.empty()) {
        return open;
    }
    double value = 0;
    // from_chars stops at the first character it cannot use, so the end pointer is compared to
    // refuse "1.5V". It also reads "inf" and "nan", which the finite test refuses.
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) {
        throw std::invalid_argument("in " + quoted(limit) + ", " + quoted(text) + " is not a number");
    }
    return value;
}

std::string shortest(double value) {
    // The shortest form that reads back to the same double takes at most 24 characters, so the
    // buffer is large enough.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

Bin parse_bin(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        throw std::invalid_argument(quoted(text) + " is not NAME:PARAM=LO..HI");
    }
    Bin bin{std::string(text.substr(0, colon)), {}};
    if (bin.name.empty()) {
        throw std::invalid_argument(quoted(text) + " has no bin name before ':'");
    }
    if (bin.name == FAIL_BIN) {
        throw std::invalid_argument("'fail' is the bin of the parts no other bin takes");
    }
    std::string_view rest = text.substr(colon + 1);
    // An empty rest has no '=' and throws, which refuses both "A:" and a trailing comma.
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view limit = rest.substr(0, comma);
        const std::size_t eq = limit.find('=');
        // The dots are looked for after the '=', so dots in the parameter's name do no harm. In
        // "gain=100..200" the '=' is at 4 and the dots at 8: the low end is the 3 characters from
        // 5, the high end starts at 10.
        const std::size_t dots = limit.find("..", eq == std::string_view::npos ? 0 : eq);
        if (eq == std::string_view::npos || eq == 0 || dots == std::string_view::npos) {
            throw std::invalid_argument(quoted(limit) + " is not PARAM=LO..HI");
        }
        BinLimit l{std::string(limit.substr(0, eq)),
                   end_of(limit.substr(eq + 1, dots - eq - 1), -HUGE_VAL, limit),
                   end_of(limit.substr(dots + 2), HUGE_VAL, limit)};
        // Equal ends pass, and so does a limit open at both ends.
        if (l.low > l.high) {
            throw std::invalid_argument("in " + quoted(limit) + " the low end is above the high");
        }
        bin.limits.push_back(std::move(l));
        if (comma == std::string_view::npos) {
            break;
        }
        rest = rest.substr(comma + 1);
    }
    return bin;
}

std::string limit_text(const BinLimit& limit) {
    return limit.parameter + "=" + (std::isinf(limit.low) ? "" : shortest(limit.low)) + ".." +
           (std::isinf(limit.high) ? "" : shortest(limit.high));
}

} // namespace session
