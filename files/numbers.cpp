/*
 * Turns doubles into decimal text and back. format_number takes its digits from std::to_chars and
 * only lays them out anew, so the round trip rests on that call. read_decimal leaves the
 * conversion to std::from_chars and asks below_range what an out-of-range result means, as the
 * error code alone does not tell too small from too large.
 */
#include "files/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace files {

std::string format_number(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+03", then laid out again.
    char buf[64];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (error != std::errc()) {
        throw std::runtime_error("cannot format a double");
    }
    const std::string sci(buf, end);
    const std::size_t e = sci.find('e');
    const bool negative = sci.front() == '-';
    std::string digits;
    // Sign and point are dropped, leaving bare digits whose first one stands at the power of ten
    // in exponent: "-1.2345e+03" gives "12345" and 3.
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if (sci[i] != '.') {
            digits += sci[i];
        }
    }
    const int exponent = std::atoi(sci.c_str() + e + 1);

    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent <= 15) {
        if (exponent < 0) {
            // 1.2e-04 has exponent -4, so three zeros go before "12": "0.00012".
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            // Digits before the point: 1500 has digits "15" and exponent 3, so whole is 4 and two
            // zeros are added; 12.5 has whole 2 and is split after "12".
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits + std::string(whole - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, whole) + "." + digits.substr(whole);
            }
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += "." + digits.substr(1);
    }
    const int magnitude = std::abs(exponent);
    out += exponent < 0 ? "e-" : "e+";
    out += (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    return out;
}

bool needs_spelling(double value) {
    // Both zeros compare equal to 0, so only the sign bit tells them apart.
    return !std::isfinite(value) || (value == 0 && std::signbit(value));
}

std::optional<double> spelled_value(std::string_view text) {
    if (text == "inf") {
        return std::numeric_limits<double>::infinity();
    }
    if (text == "-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    if (text == "nan") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == "-0.0") {
        return -0.0;
    }
    return std::nullopt;
}

namespace {

// Whether a decimal out of a double's range is too small for one, rather than too large: the
// power of ten of its first significant digit, from where that digit stands and the exponent,
// is below zero.
bool below_range(std::string_view text) {
    std::size_t i = !text.empty() && (text.front() == '-' || text.front() == '+') ? 1 : 0;
    long long whole = 0, zeros_after_point = 0;
    bool point = false, significant = false;
    for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            point = true;
        } else if (text[i] != '0' || significant) {
            significant = true;
            // Leading zeros are not counted, and neither are digits after the point.
            whole += point ? 0 : 1;
        } else if (point) {
            ++zeros_after_point;
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        i += i < text.size() && (text[i] == '-' || text[i] == '+') ? 1 : 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            // Capped at each step so that a very long exponent cannot overflow.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
        }
        exponent = negative ? -exponent : exponent;
    }
    // "250" has whole 3, so place 2; "0.001" has two zeros after the point, so place -3. With
    // "e-400" the latter sums to -403, below range, while "1e400" gives 400.
    const long long place = whole > 0 ? whole - 1 : -(zeros_after_point + 1);
    return place + exponent < 0;
}

} // namespace

std::optional<double> read_decimal(std::string_view text) {
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // std::from_chars stops at the first character it cannot use, so "1.5x" is refused here. An
    // out-of-range number is still consumed whole and goes on to the checks below.
    if (stop != end || text.empty()) {
        return std::nullopt;
    }
    // On this error std::from_chars leaves value untouched, so the signed zero is made here.
    if (error == std::errc::result_out_of_range && below_range(text)) {
        return text.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

} // namespace files
