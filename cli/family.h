#pragma once

// A family of curves from the command line: the stepped option (--base-current, --gate-voltage,
// --dac2-voltage) takes one value, a list "0.01,0.02,0.04" or a range "1600:2000:200", and
// every curve of the family is checked before the port is opened.

#include "measure/measurements.h"

#include <functional>
#include <string>
#include <vector>

namespace cli {

// Converts one value of the option as a plain value of its field would be, throwing InvalidInput.
using ParseOne = std::function<double(const std::string& text)>;

// "v", "a,b,c" or "START:STOP:STEP", read as the window reads its stepped field
// (measure::parse_stepped). InvalidInput naming the option for an item that does not convert, a
// step of 0, a range that runs away from its STOP, or more than MAX_FAMILY_CURVES values.
std::vector<double> parse_stepped(const std::string& option, const std::string& text,
                                  const ParseOne& parse_one);

// Checks every curve of the family against the measurement's rules, the stepped field set to each
// value in turn; InvalidInput naming the option, the rule and the curve that breaks it.
void check_family(const measure::Measurement& m, const measure::FormValues& values,
                  const std::vector<double>& stepped, const std::string& text);

// The stepped field of `m`, or nullptr when it has no family.
const measure::FieldInfo* stepped_field(const measure::Measurement& m);

// The help text's note on the stepped option.
std::string family_help(const measure::Measurement& m);

} // namespace cli
