#pragma once

// Runs vantrel-cli in-process with its output captured, as the tests of the command line do.

#include "cli/app.h"

#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

namespace cli_testing {

struct Result {
    int code;
    std::string out, err;
};

using Args = std::vector<std::string>;

// One command line after another: the options of a run and more.
inline Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Result run_cli(std::vector<std::string> args, measure::LinkOpener open = {},
                      std::stop_token stop = {}) {
    std::ostringstream out, err;
    cli::Environment env{out, err, false, std::move(stop), {}, std::move(open)};
    const int code = cli::run(args, env);
    return {code, out.str(), err.str()};
}

} // namespace cli_testing
