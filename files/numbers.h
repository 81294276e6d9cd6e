#pragma once

// How the program's files write a double: the CSV file and the record use the same text, so a
// value reads back bit for bit from either.

#include <optional>
#include <string>
#include <string_view>

namespace files {

// The shortest decimal that reads back to the same double: fixed notation with at least one
// digit after the point when the decimal exponent is -4 to 15 ("1241.0", "0.0001", "-0.0"),
// otherwise exponent notation with a sign and at least two digits ("1e-05", "1.5e+16");
// "inf", "-inf" and "nan" for the rest.
std::string format_number(double value);

// The values a JSON number cannot carry: infinities and NaN, and negative zero, whose sign JSON
// readers drop. A record writes them as strings, spelled as format_number spells them.
bool needs_spelling(double value);

// "inf", "-inf", "nan" and "-0.0" back to their values; empty for any other text.
std::optional<double> spelled_value(std::string_view text);

// The whole of `text` as a decimal number ("-12.5", "1e-05", "3E+2"), to the nearest double. A
// value too small for a double ("1e-400") reads as zero with its sign, as the nearest double is;
// one too large for it ("1e400"), or text that is not one decimal, is empty.
std::optional<double> read_decimal(std::string_view text);

} // namespace files
