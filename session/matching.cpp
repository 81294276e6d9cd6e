/*
 * Runs the two kinds of matching on a session and prepares the sets for display. match_parameters
 * takes values from the session and passes them to match_values; match_part_curves reads every
 * record, samples the curves through sample_records and passes them to match_curves. Both then
 * reorder the sets, which come back in the sweep's order. The sets hold indices, so the parts or
 * ids stored beside them must keep their order; set_line looks them up there.
 */
#include "session/matching.h"

#include "files/text.h"
#include "session/database.h"
#include "session/shown.h"

#include <algorithm>
#include <cmath>

namespace session {

ParameterSets match_parameters(Session& session, const std::vector<std::string>& names, double percent,
                               std::size_t size) {
    ParameterSets result;
    result.names = names;
    result.parts = session.values(names, result.missing);
    std::vector<std::vector<double>> values;
    for (const PartValues& part : result.parts) {
        values.push_back(part.values);
    }
    result.sets = match_values(values, percent, size);
    for (Set& set : result.sets) {
        std::sort(set.begin(), set.end(),
                  [&values](std::size_t a, std::size_t b) { return values[a][0] < values[b][0]; });
    }
    // Relies on the sort above: a set's first member now has its lowest first value.
    std::sort(result.sets.begin(), result.sets.end(),
              [&values](const Set& a, const Set& b) { return values[a[0]][0] < values[b[0]][0]; });
    // Values that are all whole numbers (beta) are shown as such.
    result.finest.assign(names.size(), 0);
    for (std::size_t p = 0; p < names.size(); ++p) {
        for (const auto& v : values) {
            // One fractional value is enough, and -99 then sticks: 260 and 262 keep 0, while
            // adding 260.5 gives -99 whatever follows.
            result.finest[p] = v[p] == std::round(v[p]) ? result.finest[p] : -99;
        }
    }
    return result;
}

std::string set_line(const ParameterSets& matched, std::size_t k) {
    const Set& set = matched.sets[k];
    const std::vector<PartValues>& parts = matched.parts;
    std::string line;
    for (std::size_t member : set) {
        line += (line.empty() ? "" : " ") + files::printable(parts[member].id);
    }
    for (std::size_t p = 0; p < matched.names.size(); ++p) {
        line += (p == 0 ? ": " : "; ") + files::printable(matched.names[p]);
        double low = HUGE_VAL, high = -HUGE_VAL;
        for (std::size_t i = 0; i < set.size(); ++i) {
            const double v = parts[set[i]].values[p];
            line +=
                (i == 0 ? " " : ", ") + shown_number(v, parts[set[i]].uncertainties[p], matched.finest[p]);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // The spread is relative to the smaller value: 260 and 262 give 2 / 260, or 0.77 %. The
        // extremes are searched for because members are in order of the first parameter only.
        line += " (" + shown_percent(spread_percent(low, high)) + " %)";
    }
    return line;
}

std::string set_line(const CurveSets& matched, std::size_t k) {
    std::string line;
    for (std::size_t member : matched.sets[k]) {
        line += (line.empty() ? "" : " ") + files::printable(matched.ids[member]);
    }
    return line + ": RMS difference " + (matched.sets[k].size() == 2 ? "" : "at most ") +
           shown_percent(matched.largest[k]) + " % of full scale" +
           (matched.remove_offset ? ", offset removed" : "");
}

double typical_uncertainty_percent(const std::vector<PartValues>& parts, std::size_t p) {
    double relative = 0;
    std::size_t counted = 0;
    for (const PartValues& part : parts) {
        // A zero value would divide by zero, and a part without a positive uncertainty would pull
        // the mean down. For 200 with 2 and 100 with 3, the mean of 1 % and 3 % is 2 %.
        if (part.values[p] != 0 && part.uncertainties[p] > 0) {
            relative += part.uncertainties[p] / std::fabs(part.values[p]);
            ++counted;
        }
    }
    return counted > 0 ? 100 * relative / static_cast<double>(counted) : 0;
}

std::vector<std::vector<SampledCurve>> sample_records(const std::vector<record::Record>& records) {
    std::vector<std::vector<SampledCurve>> curves(records.size());
    // Ends at the first k that no record reaches. Records with fewer curves are passed over, but
    // each keeps its place, so curves[p] belongs to records[p] even when it is empty.
    for (std::size_t k = 0;; ++k) {
        std::vector<const measure::Curve*> kth;
        for (const record::Record& r : records) {
            if (k < r.curves.size()) {
                kth.push_back(&r.curves[k].curve);
            }
        }
        if (kth.empty()) {
            return curves;
        }
        const Grid grid = grid_spanning(kth);
        for (std::size_t p = 0; p < records.size(); ++p) {
            if (k < records[p].curves.size()) {
                curves[p].push_back(sample(records[p].curves[k].curve, grid));
            }
        }
    }
}

CurveSets match_part_curves(Session& session, double percent, bool remove_offset, std::size_t size,
                            const std::stop_token& stop) {
    const auto info = session.info();
    CurveSets result;
    result.remove_offset = remove_offset;
    std::vector<record::Record> records;
    for (const auto& [id, document] : session.records()) {
        try {
            records.push_back(record::read_record(document, info ? info->measurement : "", stop));
        } catch (const record::ReadError& error) {
            // Rethrown with the part's ID, since the reader is given only the document and not the
            // part it belongs to.
            throw DatabaseError("the record of part " + id + ": " + error.what());
        }
        // Added only once the record has been read, so ids and records share their indices, which
        // the sets use for both.
        result.ids.push_back(id);
    }
    const std::vector<std::vector<SampledCurve>> curves = sample_records(records);
    result.sets = match_curves(curves, percent, remove_offset, size);
    for (Set& set : result.sets) {
        std::sort(set.begin(), set.end());
    }
    std::sort(result.sets.begin(), result.sets.end());
    for (const Set& set : result.sets) {
        double largest = 0;
        for (std::size_t i = 0; i < set.size(); ++i) {
            for (std::size_t j = i + 1; j < set.size(); ++j) {
                // Computed again without a give-up limit, over every pair of the set, to get the
                // true largest: six pairs in a quad. These pairs already compared as partners, so
                // the fallback of 0 should not come into play.
                largest = std::max(largest,
                                   curves_apart(curves[set[i]], curves[set[j]], remove_offset).value_or(0));
            }
        }
        result.largest.push_back(largest);
    }
    return result;
}

} // namespace session
