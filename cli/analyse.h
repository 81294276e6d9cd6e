#pragma once

// `vantrel-cli analyse FILE`: the parameters of saved curves (a record, or a CSV file in the
// program's own format) worked out again, printed as a table and, with --report, written as a
// record.

#include "cli/app.h"

#include <ostream>
#include <string>
#include <vector>

namespace analysis {
struct Parameter;
}

namespace cli {

// `args` are what follows "analyse" on the command line.
int analyse(Environment& env, const std::vector<std::string>& args);

// One line per parameter: name, value ± uncertainty, unit, model; "not available (why)".
void print_parameters(std::ostream& out, const std::vector<analysis::Parameter>& parameters);

} // namespace cli
