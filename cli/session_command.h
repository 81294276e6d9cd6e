#pragma once

// vantrel-cli session summary|match|bins|export FILE|URL: a session's parts summed up, matched
// into sets, sorted into bins and written as a table.

#include "cli/app.h"
#include "cli/options.h"
#include "session/session.h"

#include <string>
#include <vector>

namespace cli {

int session_command(Environment& env, const std::vector<std::string>& args);

// session match (session_match.cpp).
int session_match(Environment& env, session::Session& s, const Options& opts);
inline constexpr const char* MATCH_OPTIONS[] = {"parameter", "within", "size"};
inline constexpr const char* MATCH_FLAGS[] = {"curves", "remove-offset"};

// A value to the place its uncertainty allows (the uncertainty's second significant digit; four
// significant digits where none is known), no finer than 10^finest_place (0 for values that are
// whole numbers, as beta is): "301", "584.33", "2.49e-09".
std::string shown_number(double value, double uncertainty, int finest_place = -99);
// An uncertainty as shown_number shows its value, rounded up: "4.3" -> "5" for beta.
std::string shown_bound(double uncertainty, int finest_place = -99);
// A number as typed: its shortest decimal, "0.02", "10000".
std::string shortest(double value);
// A share in %, to two significant digits: "0.33", "12".
std::string shown_percent(double percent);

// The names of the session's parameters, for a name that is not among them; InvalidInput
// saying so.
void check_parameter_names(session::Session& s, const std::vector<std::string>& names,
                           const std::string& option);

} // namespace cli
