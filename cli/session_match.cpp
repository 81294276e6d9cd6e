// session match: pairs or quads of parts by their parameters, or by their curves.

#include "cli/session_command.h"
#include "files/text.h"
#include "record/record.h"
#include "session/curves.h"
#include "session/match.h"
#include "work/work.h"

#include <algorithm>
#include <cmath>

namespace cli {
namespace {

// Holds what read_request has already checked: `within` is a percentage, not a fraction, and
// `size` is 2 or 4, which the leftover counts further down rely on when they multiply by it.
struct Request {
    double within = 0;
    std::size_t size = 2;
};

// Runs before session_match looks at --parameter and --curves, so a missing or malformed --within
// is reported ahead of a conflict between those two. Only --size has a default.
Request read_request(const Options& opts) {
    Request request;
    const auto within = opts.value("within");
    if (!within) {
        throw InvalidInput("session match needs --within PERCENT");
    }
    const auto percent = work::parse_tolerance(*within);
    if (!percent) {
        throw InvalidInput("--within '" + shown(*within) + "' is not a decimal number of at least 0");
    }
    request.within = *percent;
    const std::string size = opts.value("size").value_or("2");
    // Compared as text, so "02" or "4.0" is refused and whatever is not "2" below can only be "4".
    if (size != "2" && size != "4") {
        throw InvalidInput("--size '" + shown(size) + "' is not 2 or 4");
    }
    request.size = size == "2" ? 2 : 4;
    return request;
}

// A count of 0 takes the plural, as in "0 pairs".
const char* sets_word(std::size_t size, std::size_t count) {
    return size == 2 ? (count == 1 ? "pair" : "pairs") : (count == 1 ? "quad" : "quads");
}

// Keeps the names in the order typed and drops repeats: "beta,VA,beta" gives beta, VA. The result
// holds at least one name, because an empty list throws; match_parameters needs that, as it orders
// the sets by the first name's values.
std::vector<std::string> split_names(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // After a trailing comma `start` equals the list's length, for which substr gives an empty
        // string, so "beta," is refused as well as "beta,,VA".
        const std::string name =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name.empty()) {
            throw InvalidInput("--parameter '" + shown(list) + "' has an empty name");
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
        if (comma == std::string::npos) {
            return names;
        }
        start = comma + 1;
    }
}

int match_parameters(Environment& env, session::Session& s, const std::vector<std::string>& names,
                     const Request& request) {
    check_parameter_names(s, names, "--parameter");
    std::size_t missing = 0;
    const std::vector<session::PartValues> parts = s.values(names, missing);
    std::vector<std::vector<double>> values;
    // Row i of `values` belongs to parts[i] and column p to names[p]. The sets hold row numbers,
    // so a member indexes both; neither may be reordered or filtered once the sets exist.
    for (const session::PartValues& part : parts) {
        values.push_back(part.values);
    }
    std::vector<session::Set> sets = session::match_values(values, request.within, request.size);
    // Each set in order of its first value, and the sets by their lowest.
    for (session::Set& set : sets) {
        // Has to come before the sort of the sets, which takes a[0] as a set's lowest member. Sets
        // with the values {310, 301} and {299, 295} become {301, 310} and {295, 299}, and then the
        // one starting at 295 is printed first.
        std::sort(set.begin(), set.end(),
                  [&values](std::size_t a, std::size_t b) { return values[a][0] < values[b][0]; });
    }
    std::sort(sets.begin(), sets.end(), [&values](const session::Set& a, const session::Set& b) {
        return values[a[0]][0] < values[b[0]][0];
    });
    // Values that are all whole numbers (beta) are shown as such.
    std::vector<int> finest(names.size(), 0);
    for (std::size_t p = 0; p < names.size(); ++p) {
        for (const auto& v : values) {
            // One fractional value settles the whole column, since a whole one only keeps what is
            // there: 301, 299.5, 300 takes the place through 0, -99, -99. It looks at the parts
            // left over too, not only at those in sets.
            finest[p] = v[p] == std::round(v[p]) ? finest[p] : -99;
        }
    }
    for (const session::Set& set : sets) {
        std::string line;
        for (std::size_t member : set) {
            line += (line.empty() ? "" : " ") + files::printable(parts[member].id);
        }
        for (std::size_t p = 0; p < names.size(); ++p) {
            line += (p == 0 ? ": " : "; ") + files::printable(names[p]);
            // Starts at the infinities so that the first member replaces both bounds, whatever its
            // sign.
            double low = HUGE_VAL, high = -HUGE_VAL;
            for (std::size_t k = 0; k < set.size(); ++k) {
                const double v = parts[set[k]].values[p];
                line += (k == 0 ? " " : ", ") + shown_number(v, parts[set[k]].uncertainties[p], finest[p]);
                low = std::min(low, v);
                high = std::max(high, v);
            }
            line += " (" + shown_percent(session::spread_percent(low, high)) + " %)";
        }
        env.out << line << "\n";
    }
    // Counts on full sets that share no part: 11 parts in 2 quads leave 11 - 8 = 3. The
    // subtraction is unsigned, so a part placed twice could turn the remainder into a huge number.
    const std::size_t placed = sets.size() * request.size;
    // The counts and notes go to standard error, which leaves standard output with one line per
    // set for a script to read.
    env.err << sets.size() << " " << sets_word(request.size, sets.size()) << " within "
            << shortest(request.within) << " %; " << parts.size() - placed << " of " << parts.size()
            << " parts left over";
    if (missing > 0) {
        env.err << "; " << missing << " without a value of each parameter";
    }
    env.err << "\n";
    // A tolerance finer than the values are known cannot tell a match from the readings' scatter.
    for (std::size_t p = 0; p < names.size(); ++p) {
        double relative = 0;
        std::size_t counted = 0;
        for (const session::PartValues& part : parts) {
            // A value of 0 has no relative uncertainty (it would divide by zero), and an
            // uncertainty of 0 would pull the mean down, so neither is counted.
            if (part.values[p] != 0 && part.uncertainties[p] > 0) {
                relative += part.uncertainties[p] / std::fabs(part.values[p]);
                ++counted;
            }
        }
        // Compares the mean relative uncertainty with the tolerance: 3 on 300 and 6 on 300 are 1 %
        // and 2 %, 1.5 % on average, so --within 1 prints the note and --within 2 does not.
        // Testing `counted` first avoids 0/0. The note leaves the exit status alone.
        if (counted > 0 && 100 * relative / static_cast<double>(counted) > request.within) {
            env.err << "Note: " << files::printable(names[p]) << " is known to about ± "
                    << shown_percent(100 * relative / static_cast<double>(counted))
                    << " % from the readings, more than the " << shortest(request.within)
                    << " % asked for: the readings cannot tell these sets from others.\n";
        }
    }
    return EXIT_OK;
}

// `ids`, `records` and `curves` run in parallel: index p is the same part in each, and
// curves[p][k] is its k-th curve on the grid shared by all k-th curves. The sets hold these
// indexes.
int match_curves(Environment& env, session::Session& s, const Request& request, bool remove_offset) {
    const auto info = s.info();
    std::vector<std::string> ids;
    std::vector<record::Record> records;
    for (const auto& [id, document] : s.records()) {
        try {
            records.push_back(record::read_record(document, info ? info->measurement : "", env.stop));
        } catch (const record::ReadError& error) {
            // One unreadable record ends the whole match, so the part's ID is put in front of the
            // reader's message to show which one it was.
            throw session::DatabaseError("the record of part " + id + ": " + error.what());
        }
        ids.push_back(id);
    }
    // Without `info` there is no measurement to name; the command then goes on with no parts.
    if (ids.empty() && info) {
        throw InvalidInput("--curves: the session's parts have no curves (" + info->measurement +
                           " measures a single value)");
    }
    // One grid for each curve of a part (a family's k-th curves share theirs).
    std::vector<std::vector<session::SampledCurve>> curves(ids.size());
    // Parts may have different numbers of curves. With 3 and 2 curves, k = 0 and 1 take both
    // parts, k = 2 spans its grid over the first part alone, and k = 3 finds none and ends the
    // loop.
    for (std::size_t k = 0;; ++k) {
        std::vector<const measure::Curve*> kth;
        for (const record::Record& r : records) {
            if (k < r.curves.size()) {
                // Points into `records`, which therefore must not grow or move while the grids are
                // made.
                kth.push_back(&r.curves[k].curve);
            }
        }
        if (kth.empty()) {
            break;
        }
        const session::Grid grid = session::grid_spanning(kth);
        for (std::size_t p = 0; p < records.size(); ++p) {
            if (k < records[p].curves.size()) {
                curves[p].push_back(session::sample(records[p].curves[k].curve, grid));
            }
        }
    }
    std::vector<session::Set> sets =
        session::match_curves(curves, request.within, remove_offset, request.size);
    // Members are sorted first, so that the sets then compare by their lowest index: {4, 1} and
    // {3, 0} become {1, 4} and {0, 3}, printed as {0, 3}, {1, 4}. The output thus follows the
    // order in which the session gave its records.
    for (session::Set& set : sets) {
        std::sort(set.begin(), set.end());
    }
    std::sort(sets.begin(), sets.end());
    for (const session::Set& set : sets) {
        std::string line;
        double largest = 0;
        for (std::size_t i = 0; i < set.size(); ++i) {
            line += (line.empty() ? "" : " ") + files::printable(ids[set[i]]);
            for (std::size_t j = i + 1; j < set.size(); ++j) {
                // Goes through each pair once, 1 for a pair of parts and 6 for a quad, and keeps
                // the largest difference; that is why a quad's line says "at most".
                largest = std::max(
                    largest,
                    session::curves_apart(curves[set[i]], curves[set[j]], remove_offset).value_or(0));
            }
        }
        env.out << line << ": RMS difference " << (request.size == 2 ? "" : "at most ")
                << shown_percent(largest) << " % of full scale" << (remove_offset ? ", offset removed" : "")
                << "\n";
    }
    env.err << sets.size() << " " << sets_word(request.size, sets.size()) << " within "
            << shortest(request.within) << " %; " << ids.size() - sets.size() * request.size << " of "
            << ids.size() << " parts left over\n";
    return EXIT_OK;
}

} // namespace

int session_match(Environment& env, session::Session& s, const Options& opts) {
    const Request request = read_request(opts);
    const auto parameter = opts.value("parameter");
    const bool curves = opts.flag("curves");
    // The two being equal covers both mistakes: both options given, or neither. Past this check
    // `parameter` has a value whenever `curves` is false, which the dereference below needs.
    if (curves == parameter.has_value()) {
        throw InvalidInput("session match takes either --parameter NAME[,NAME...] or --curves");
    }
    if (opts.flag("remove-offset") && !curves) {
        throw InvalidInput("--remove-offset goes with --curves");
    }
    return curves ? match_curves(env, s, request, opts.flag("remove-offset"))
                  : match_parameters(env, s, split_names(*parameter), request);
}

} // namespace cli
