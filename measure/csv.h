#pragma once

// The exported curve file: for each curve one row of x values and one row of y values, values
// separated by "," and every line ended by CR LF, whatever the platform.

#include <ostream>
#include <string>
#include <vector>

namespace measure {

// The shortest decimal that reads back to the same double: fixed notation with at least one
// digit after the point when the decimal exponent is -4 to 15 ("1241.0", "0.0001", "-0.0"),
// otherwise exponent notation with a sign and at least two digits ("1e-05", "1.5e+16");
// "inf", "-inf" and "nan" for the rest.
std::string format_csv_value(double value);

// Writes X[0], Y[0], X[1], Y[1], ... one row each. An empty store writes nothing.
void write_csv(std::ostream& out, const std::vector<std::vector<double>>& X,
               const std::vector<std::vector<double>>& Y);

} // namespace measure
