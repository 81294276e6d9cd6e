#pragma once

// A session's matched sets, as `vantrel-cli session match` and the window's Match... make them:
// by the values of named parameters, or by the parts' curves.

#include "session/curves.h"
#include "session/match.h"
#include "session/session.h"

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace session {

struct ParameterSets {
    std::vector<std::string> names;
    std::vector<PartValues> parts; // every part with a value of each name, in the order added
    std::size_t missing = 0;       // parts without one
    // Indices into `parts`: each set in order of its first value, the sets by their lowest.
    std::vector<Set> sets;
    std::vector<int> finest; // by name: 0 where every value is a whole number (beta), else -99
};

// Sets of `size` (2 or 4) parts whose values of `names` all lie within `percent` of each other.
ParameterSets match_parameters(Session& session, const std::vector<std::string>& names, double percent,
                               std::size_t size);

// The mean uncertainty of parameter `p` of `parts` relative to its value, in %; 0 where none is
// known. A tolerance finer than this cannot tell a match from the readings' scatter.
double typical_uncertainty_percent(const std::vector<PartValues>& parts, std::size_t p);

struct CurveSets {
    std::vector<std::string> ids; // every part with curves, in the order added
    std::vector<Set> sets;        // indices into `ids`, each set and the sets in order of addition
    std::vector<double> largest;  // by set: the largest RMS difference of two of its parts, in %
    bool remove_offset = false;
};

// Sets of `size` parts whose curves, curve by curve, lie within `percent` RMS difference (of full
// scale) of each other, with `remove_offset` once their mean difference is taken off. A part's
// record that cannot be read is a DatabaseError; reading gives way to `stop` (files::Stopped).
CurveSets match_part_curves(Session& session, double percent, bool remove_offset, std::size_t size,
                            const std::stop_token& stop = {});

// Set k as `session match` prints it and the window lists it: its part IDs, then each
// parameter's values to the place their uncertainty allows and the set's spread ("Q7 Q11: beta
// 260, 262 (0.77 %)"); or its curves' largest difference ("D3 D8: RMS difference 0.41 % of full
// scale", "at most" for a quad, ", offset removed" when it was).
std::string set_line(const ParameterSets& matched, std::size_t k);
std::string set_line(const CurveSets& matched, std::size_t k);

// Each record's curves sampled for matching: the k-th curves of all records on one grid spanning
// them (a family's k-th curves share theirs).
std::vector<std::vector<SampledCurve>> sample_records(const std::vector<record::Record>& records);

} // namespace session
