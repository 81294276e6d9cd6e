#pragma once

// vantrel-cli session summary|match|bins|export FILE|URL: a session's parts summed up, matched
// into sets, sorted into bins and written as a table.

#include "cli/app.h"
#include "cli/options.h"
#include "session/session.h"
#include "session/shown.h"

#include <string>
#include <vector>

namespace cli {

int session_command(Environment& env, const std::vector<std::string>& args);

// session match (session_match.cpp).
int session_match(Environment& env, session::Session& s, const Options& opts);
inline constexpr const char* MATCH_OPTIONS[] = {"parameter", "within", "size"};
inline constexpr const char* MATCH_FLAGS[] = {"curves", "remove-offset"};

using session::shown_number;
using session::shown_percent;
// An uncertainty as shown_number shows its value, rounded up: "4.3" -> "5" for beta.
std::string shown_bound(double uncertainty, int finest_place = -99);
// A number as typed: its shortest decimal, "0.02", "10000".
std::string shortest(double value);

// The names of the session's parameters, for a name that is not among them; InvalidInput
// saying so.
void check_parameter_names(session::Session& s, const std::vector<std::string>& names,
                           const std::string& option);

} // namespace cli
