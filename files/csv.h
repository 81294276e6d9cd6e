#pragma once

// The exported curve file: for each curve one row of x values and one row of y values, values
// separated by "," and every line ended by CR LF, whatever the platform.

#include "measure/curve.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Writes X[0], Y[0], X[1], Y[1], ... one row each, every value as format_number writes it. An
// empty store writes nothing.
void write_csv(std::ostream& out, const std::vector<std::vector<double>>& X,
               const std::vector<std::vector<double>>& Y);
std::string csv_text(const std::vector<std::vector<double>>& X, const std::vector<std::vector<double>>& Y);

// Curves from a CSV file in that format (LF alone accepted as a line end). ReadError for
// anything else: not text, a value that is not a number, a truncated last line, an odd number of
// rows, or x and y rows of unequal length.
std::vector<measure::Curve> read_csv(std::string_view bytes);

} // namespace files
