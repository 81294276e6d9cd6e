/*
 * Lets a test pick one extracted parameter by its name, or compare the names two extractions give,
 * order included.
 */
#pragma once

// Looking parameters up by name in the tests.

#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace analysis_test {

inline const analysis::Parameter& find(const std::vector<analysis::Parameter>& ps, const std::string& name) {
    const auto it = std::find_if(ps.begin(), ps.end(), [&](const auto& p) { return p.name == name; });
    if (it == ps.end()) {
        ADD_FAILURE() << "no parameter " << name;
        // ADD_FAILURE does not end the test, so a reference must still be returned; the static
        // object outlives the call.
        static const analysis::Parameter none;
        return none;
    }
    return *it;
}

inline std::vector<std::string> names(const std::vector<analysis::Parameter>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) {
        out.push_back(p.name);
    }
    return out;
}

} // namespace analysis_test
