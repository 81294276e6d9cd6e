// session match: pairs or quads of parts by their parameters, or by their curves.

#include "cli/session_command.h"
#include "files/text.h"
#include "session/matching.h"
#include "work/work.h"

#include <algorithm>
#include <cmath>

namespace cli {
namespace {

struct Request {
    double within = 0;
    std::size_t size = 2;
};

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
    if (size != "2" && size != "4") {
        throw InvalidInput("--size '" + shown(size) + "' is not 2 or 4");
    }
    request.size = size == "2" ? 2 : 4;
    return request;
}

const char* sets_word(std::size_t size, std::size_t count) {
    return size == 2 ? (count == 1 ? "pair" : "pairs") : (count == 1 ? "quad" : "quads");
}

std::vector<std::string> split_names(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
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
    const session::ParameterSets matched = session::match_parameters(s, names, request.within, request.size);
    const std::vector<session::PartValues>& parts = matched.parts;
    const std::vector<session::Set>& sets = matched.sets;
    const std::size_t missing = matched.missing;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        env.out << session::set_line(matched, k) << "\n";
    }
    const std::size_t placed = sets.size() * request.size;
    env.err << sets.size() << " " << sets_word(request.size, sets.size()) << " within "
            << shortest(request.within) << " %; " << parts.size() - placed << " of " << parts.size()
            << " parts left over";
    if (missing > 0) {
        env.err << "; " << missing << " without a value of each parameter";
    }
    env.err << "\n";
    // A tolerance finer than the values are known cannot tell a match from the readings' scatter.
    for (std::size_t p = 0; p < names.size(); ++p) {
        const double known = session::typical_uncertainty_percent(parts, p);
        if (known > request.within) {
            env.err << "Note: " << files::printable(names[p]) << " is known to about ± "
                    << shown_percent(known) << " % from the readings, more than the "
                    << shortest(request.within)
                    << " % asked for: the readings cannot tell these sets from others.\n";
        }
    }
    return EXIT_OK;
}

int match_curves(Environment& env, session::Session& s, const Request& request, bool remove_offset) {
    const session::CurveSets matched =
        session::match_part_curves(s, request.within, remove_offset, request.size, env.stop);
    if (matched.ids.empty()) {
        if (const auto info = s.info()) {
            throw InvalidInput("--curves: the session's parts have no curves (" + info->measurement +
                               " measures a single value)");
        }
    }
    for (std::size_t k = 0; k < matched.sets.size(); ++k) {
        env.out << session::set_line(matched, k) << "\n";
    }
    env.err << matched.sets.size() << " " << sets_word(request.size, matched.sets.size()) << " within "
            << shortest(request.within) << " %; " << matched.ids.size() - matched.sets.size() * request.size
            << " of " << matched.ids.size() << " parts left over\n";
    return EXIT_OK;
}

} // namespace

int session_match(Environment& env, session::Session& s, const Options& opts) {
    const Request request = read_request(opts);
    const auto parameter = opts.value("parameter");
    const bool curves = opts.flag("curves");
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
