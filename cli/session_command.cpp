/*
 * Runs the session subcommands: it separates command, location and options, opens the session and
 * passes it to the function for summary, match, bins or export. Those handled here read from the
 * session, build their text and write it to env.out, or for an export to a file if one is named.
 * The number formatters choose digits from a value's uncertainty so that tables show no more than
 * is known. Command-line mistakes leave as UsageError or InvalidInput, while a DatabaseError is
 * turned into a return code.
 */
#include "cli/session_command.h"

#include "cli/output.h"
#include "cli/session_part.h"
#include "files/numbers.h"
#include "files/output_file.h"
#include "files/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>

namespace cli {
namespace {

void print_session_help(std::ostream& out) {
    out << "Usage: vantrel-cli session summary|match|bins|export FILE|URL [options]\n\n"
           "A session is the parts measured into it with --session FILE|URL --part ID on any\n"
           "measurement command, all with one measurement's settings. FILE is an SQLite file;\n"
           "postgresql://[user@]host/database names a PostgreSQL server (a password comes from\n"
           "PGPASSFILE or ~/.pgpass, and is never shown).\n\n"
           "  summary FILE|URL       the parts, their verdicts and bins with the yield, and each\n"
           "                         parameter's mean, standard deviation and range\n"
           "  match FILE|URL --parameter NAME[,NAME...] --within PERCENT [--size 2|4]\n"
           "                         matched pairs (or quads): sets whose values of every NAME lie\n"
           "                         within PERCENT of each other (the largest at most PERCENT %\n"
           "                         above the smallest), one set a line with its IDs and values.\n"
           "                         The parts in order of the first NAME, each part still free with\n"
           "                         the first free parts after it that lie within of it and of each\n"
           "                         other in every NAME. For one NAME that makes as many sets as any\n"
           "                         choice could; for several, as the first NAME's order allows. No\n"
           "                         set is left to make among the parts left over.\n"
           "  match FILE|URL --curves --within PERCENT [--remove-offset] [--size 2|4]\n"
           "                         the same by curves: the RMS difference of two parts' curves over\n"
           "                         the x range both cover, in % of the larger full scale (largest\n"
           "                         |y|), each curve sampled at 256 points across the x range the\n"
           "                         session's curves span, every curve of a family against its own;\n"
           "                         --remove-offset takes their mean difference off first. The same\n"
           "                         sweep, in order of each part's RMS (or with --remove-offset its\n"
           "                         standard deviation) over the range all parts cover\n"
           "  bins FILE|URL [--bin NAME:PARAM=LO..HI[,PARAM=LO..HI...] ...]\n"
           "                         sorts every part into the first bin whose limits it meets, the\n"
           "                         rest into the bin 'fail' (either end may be left open: 300..);\n"
           "                         later parts are sorted as they are added. Without --bin: the\n"
           "                         bins and their counts\n"
           "  export FILE|URL [--output FILE.csv]\n"
           "                         a header row, then one row per part: part, each parameter under\n"
           "                         its name, verdict, bin, date (default: standard output)\n\n"
           "Exit status 11: the session could not be opened, read or written.\n";
}

std::string join(const std::vector<std::string>& items, const std::string& between) {
    std::string text;
    for (const std::string& item : items) {
        // The separator is added only once the text holds something, so the result does not begin
        // with one.
        text += (text.empty() ? "" : between) + item;
    }
    return text;
}

// The count of parts is the divisor and must be above 0; bins() checks this before it calls. For
// example, 7 good of 8 gives "yield 87.5 %".
std::string yield_text(std::size_t good, std::size_t of) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", 100.0 * static_cast<double>(good) / static_cast<double>(of));
    return "yield " + std::string(buffer) + " %";
}

// What is neither a double nor a bool is read as a string. std::get throws for any other type, so
// a new kind of setting needs its own branch here.
std::string setting_text(const record::Setting& setting) {
    if (const auto* d = std::get_if<double>(&setting)) {
        return shortest(*d);
    }
    if (const auto* b = std::get_if<bool>(&setting)) {
        return *b ? "on" : "off";
    }
    return files::printable(std::get<std::string>(setting));
}

// Rows of cells as columns, each as wide as its widest cell.
std::string columns(const std::vector<std::vector<std::string>>& rows) {
    // Two passes are needed, because the padding of the first row depends on the widest cell of
    // the last. Rows may differ in length; widths grows to the longest.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The gap is the missing width plus two blanks: a 3-character cell in a column 9 wide
            // gets 8. The last cell of a row gets none, so lines do not end in blanks.
            line += row[c] + (c + 1 < row.size() ? std::string(widths[c] - row[c].size() + 2, ' ') : "");
        }
        text += line + "\n";
    }
    return text;
}

int summary(Environment& env, session::Session& s) {
    const auto info = s.info();
    const session::Summary sum = s.summary();
    std::ostream& out = env.out;
    const std::string where = files::printable(s.shown_location());
    // info is dereferenced from here on, so a session without it has to end here, like one without
    // parts.
    if (!info || sum.parts == 0) {
        out << "Session " << where << ": no parts yet\n";
        return EXIT_OK;
    }
    out << "Session " << where << ": " << sum.parts << (sum.parts == 1 ? " part" : " parts") << " of "
        << info->measurement << ", measured " << sum.first << " to " << sum.last << "\n";
    std::vector<std::string> settings;
    for (const auto& [name, value] : info->settings) {
        settings.push_back(name + " " + setting_text(value));
    }
    out << "Settings: " << join(settings, ", ") << "\n";
    if (!sum.verdicts.empty()) {
        std::vector<std::string> counts;
        std::size_t judged = 0, passed = 0;
        // The yield is taken over the parts counted under a verdict, not over all parts of the
        // session: pass 6 and fail 2 give 75.0 %, however many parts have no count here.
        for (const auto& [verdict, count] : sum.verdicts) {
            counts.push_back(verdict + " " + std::to_string(count));
            judged += count;
            passed += verdict == "pass" ? count : 0;
        }
        out << "Verdicts: " << join(counts, ", ") << " (" << yield_text(passed, judged) << ")\n";
    }
    if (!sum.bins.empty()) {
        std::vector<std::string> counts;
        std::size_t binned = 0, failed = 0;
        // Every bin but the fail bin counts as good: with 10 parts binned and 2 of them in the
        // fail bin, the yield is 80.0 %.
        for (const auto& [bin, count] : sum.bins) {
            counts.push_back(files::printable(bin) + " " + std::to_string(count));
            binned += count;
            failed += bin == session::FAIL_BIN ? count : 0;
        }
        out << "Bins: " << join(counts, ", ") << " (" << yield_text(binned - failed, binned) << ")\n";
    }
    if (sum.parameters.empty()) {
        return EXIT_OK;
    }
    // Each figure to the place one value's uncertainty allows, the parts it counts beside it.
    std::vector<std::vector<std::string>> rows{
        {"parameter", "unit", "parts", "mean", "std dev", "min", "max", "one value ±"}};
    for (const session::ParameterSummary& p : sum.parameters) {
        const double u = p.typical_uncertainty;
        // The lowest power of ten a figure may show: 0 stops at the ones for whole numbers, and
        // -99 is so low that the uncertainty decides instead.
        const int finest = p.whole_numbers ? 0 : -99;
        std::vector<std::string> row{files::printable(p.name), p.unit.empty() ? "-" : p.unit,
                                     std::to_string(p.available) + " of " + std::to_string(sum.parts)};
        if (p.available == 0) {
            // One dash for each of the five columns from mean to the uncertainty, so the row stays
            // as long as the header.
            row.insert(row.end(), {"-", "-", "-", "-", "-"});
        } else {
            // A standard deviation needs at least two values, so a single one shows a dash. The
            // last column uses shown_bound, which rounds up, where the others round to nearest.
            row.insert(row.end(), {shown_number(p.mean, u, finest),
                                   p.available > 1 ? shown_number(p.deviation, u, finest) : "-",
                                   shown_number(p.low, u, finest), shown_number(p.high, u, finest),
                                   u > 0 ? shown_bound(u, finest) : "-"});
        }
        rows.push_back(std::move(row));
    }
    out << "\n" << columns(rows);
    return EXIT_OK;
}

int bins(Environment& env, session::Session& s, const std::vector<std::string>& given) {
    // Every bin is parsed and checked before set_bins is called, so a mistake in a later --bin
    // leaves the session's bins as they were. With none given, this block is skipped and the
    // command only lists.
    if (!given.empty()) {
        std::vector<session::Bin> bins;
        std::set<std::string> names, parameters;
        for (const std::string& text : given) {
            try {
                bins.push_back(session::parse_bin(text));
            } catch (const std::invalid_argument& error) {
                throw InvalidInput("--bin " + shown(text) + ": " + error.what());
            }
            // insert reports false for a name already in the set, so two bins of one name are
            // refused even if their limits differ.
            if (!names.insert(bins.back().name).second) {
                throw InvalidInput("--bin " + shown(bins.back().name) + " is given twice");
            }
            // The set gathers each parameter once, however many bins use it, and the names are
            // then checked together.
            for (const session::BinLimit& limit : bins.back().limits) {
                parameters.insert(limit.parameter);
            }
        }
        check_parameter_names(s, {parameters.begin(), parameters.end()}, "--bin");
        s.set_bins(bins);
    }
    // The bins are read back from the session, so the listing is the same whether they were set
    // just now or earlier.
    const std::vector<session::Bin> defined = s.bins();
    if (defined.empty()) {
        env.out << "No bins: vantrel-cli session bins FILE|URL --bin NAME:PARAM=LO..HI ... sets them\n";
        return EXIT_OK;
    }
    std::map<std::string, std::size_t> counts;
    std::size_t parts = 0;
    for (const session::Part& part : s.parts()) {
        ++counts[part.bin.value_or("")];
        ++parts;
    }
    std::vector<std::vector<std::string>> rows;
    for (const session::Bin& bin : defined) {
        std::vector<std::string> limits;
        for (const session::BinLimit& limit : bin.limits) {
            limits.push_back(files::printable(session::limit_text(limit)));
        }
        // counts[...] yields 0 for a name not yet in the map, so a bin that no part landed in
        // still gets its row.
        rows.push_back({files::printable(bin.name), join(limits, ", "), std::to_string(counts[bin.name])});
    }
    const std::size_t failed = counts[std::string(session::FAIL_BIN)];
    rows.push_back({std::string(session::FAIL_BIN), "the rest", std::to_string(failed)});
    env.out << columns(rows);
    if (parts > 0) {
        env.out << yield_text(parts - failed, parts) << " (" << parts - failed << " of " << parts
                << " parts)\n";
    }
    return EXIT_OK;
}

// A CSV field, quoted where it holds a comma, a quote or a line break.
std::string field(const std::string& text) {
    // Only fields that need quotes get them, and a quote inside is doubled: a"b,c becomes
    // "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// `location`: the session's file, which the table must not replace; empty for a server.
int export_table(Environment& env, session::Session& s, const Options& opts,
                 const std::optional<std::string>& location) {
    const std::string output = opts.value("output").value_or("-");
    if (output != "-") {
        // The path is checked before the table is read, so a bad one is reported without that
        // work.
        if (const auto missing = files::not_writable(output)) {
            throw InvalidInput("--output '" + shown(output) + "': " + *missing);
        }
        // A server session has no location here and nothing to clash with. For a file, the
        // comparison keeps the export from replacing the session it is reading.
        if (location && files::same_file(*location, output)) {
            throw InvalidInput("--output names the session's own file");
        }
    }
    const session::PartTable table = s.table();
    std::string csv = "part";
    for (const std::string& name : table.parameters) {
        csv += "," + field(name);
    }
    // These fixed columns must stay in the same order as the fields appended to each row below.
    // Rows end in CR LF, the line ending common for CSV.
    csv += ",verdict,bin,date\r\n";
    for (const session::PartTable::Row& row : table.rows) {
        csv += field(row.part.id);
        for (const std::optional<double>& value : row.values) {
            // A parameter the part has no value for leaves an empty field; skipping it would shift
            // the later fields under the wrong headings.
            csv += "," + (value ? files::format_number(*value) : std::string());
        }
        csv += "," + field(row.part.verdict.value_or("")) + "," + field(row.part.bin.value_or("")) + "," +
               field(row.part.date) + "\r\n";
    }
    // The table is complete in memory by now, so an error while reading the session leaves no
    // partial output.
    if (output == "-") {
        if (const auto error = write_stream(env.out, csv)) {
            return output_failed(env, *error);
        }
        return EXIT_OK;
    }
    if (const auto error = files::write_output_file(output, csv, env.stop)) {
        return fail(env, EXIT_OUTPUT_FAILED, "Could not save the file! (" + output + ": " + *error + ")");
    }
    // Sent to env.err like the other notices, so standard output carries only table data.
    env.err << "File saved as " << files::printable(output) << " (" << table.rows.size()
            << (table.rows.size() == 1 ? " part)\n" : " parts)\n");
    return EXIT_OK;
}

} // namespace

std::string shown_number(double value, double uncertainty, int finest_place) {
    // Infinity and NaN have no decimal place to round to, and the logarithms below need a finite
    // value.
    if (!std::isfinite(value)) {
        return files::format_number(value);
    }
    // Very small and very large values read better with a power of ten than a row of zeros.
    if (value != 0 && (std::fabs(value) < 1e-3 || std::fabs(value) >= 1e6)) {
        // The value is divided by its own power of ten and the uncertainty with it, so both keep
        // their proportion: 0.00025 with 0.000012 becomes 2.5 with 0.12 and prints as 2.50e-04.
        // The scaled value is near 1 to 10, so the nested call does not scale again.
        const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        const double scale = std::pow(10.0, -exponent);
        char power[8];
        std::snprintf(power, sizeof power, "e%+03d", exponent);
        return shown_number(value * scale, uncertainty * scale, finest_place + exponent) + power;
    }
    // The place is the power of ten of the last digit shown, which keeps two digits of the
    // uncertainty: 0.0032 gives -3 - 1 = -4, so 0.71234 prints as 0.7123. Without a usable
    // uncertainty the value keeps four digits: 12.3456 gives 1 - 3 = -2 and prints as 12.35. Zero
    // has no logarithm and takes place 0.
    const int place =
        std::max(finest_place,
                 uncertainty > 0 && std::isfinite(uncertainty)
                     ? static_cast<int>(std::floor(std::log10(uncertainty))) - 1
                     : (value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value)))) - 3));
    const double unit = std::pow(10.0, place);
    // printf can only round to decimals, so rounding above the ones is done here: at place 2,
    // 12345 becomes 12300.
    const double rounded = std::round(value / unit) * unit;
    char buffer[64];
    // A small negative value can round to -0, which would print with its sign; the test puts a
    // plain 0.0 in its place.
    std::snprintf(buffer, sizeof buffer, "%.*f", place < 0 ? -place : 0, rounded == 0 ? 0.0 : rounded);
    return buffer;
}

std::string shown_bound(double uncertainty, int finest_place) {
    // A zero, negative or non-finite uncertainty says nothing about the digits and would break the
    // logarithm, so it shows as a dash.
    if (!std::isfinite(uncertainty) || !(uncertainty > 0)) {
        return "-";
    }
    if (uncertainty < 1e-3 || uncertainty >= 1e6) {
        const int exponent = static_cast<int>(std::floor(std::log10(uncertainty)));
        char power[8];
        std::snprintf(power, sizeof power, "e%+03d", exponent);
        return shown_bound(uncertainty * std::pow(10.0, -exponent), finest_place + exponent) + power;
    }
    // Two digits are kept, as in shown_number, so a value and its bound end at the same place when
    // both get the same uncertainty and neither is scaled.
    const int place = std::max(finest_place, static_cast<int>(std::floor(std::log10(uncertainty))) - 1);
    const double unit = std::pow(10.0, place);
    char buffer[64];
    // A bound is rounded up so that it is not understated: 0.0321 has place -3, and 32.1 units
    // become 33, shown as 0.033. The small subtraction keeps 0.032 at 32 units when the division
    // lands a hair above it.
    std::snprintf(buffer, sizeof buffer, "%.*f", place < 0 ? -place : 0,
                  std::ceil(uncertainty / unit - 1e-9) * unit);
    return buffer;
}

std::string shortest(double value) {
    char buffer[32];
    // to_chars without a precision writes the fewest digits that read back as the same double, so
    // 0.1 stays "0.1". It adds no terminating null, hence the string is built up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string shown_percent(double percent) {
    char buffer[32];
    // From 10 up whole percents are enough: 12.6 prints as 13. Below that two significant digits
    // are kept: 3.14 prints as 3.1, and 9.97 as 10.
    std::snprintf(buffer, sizeof buffer, percent >= 10 ? "%.0f" : "%.2g", percent);
    return buffer;
}

void check_parameter_names(session::Session& s, const std::vector<std::string>& names,
                           const std::string& option) {
    const std::vector<std::string> known = s.table().parameters;
    if (known.empty()) {
        return; // no part yet: nothing to hold the names against
    }
    // Names must match exactly, upper and lower case included. The first one not found ends the
    // check, and the message lists the known names so the user can correct it.
    for (const std::string& name : names) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            std::vector<std::string> shown_names;
            for (const std::string& k : known) {
                shown_names.push_back(files::printable(k));
            }
            throw InvalidInput(option + ": no part has a parameter '" + shown(name) +
                               "' (the session's: " + join(shown_names, ", ") + ")");
        }
    }
}

int session_command(Environment& env, const std::vector<std::string>& args) {
    // --help counts anywhere in the arguments and is handled before any check, so it works on an
    // incomplete command line and opens no session. The short forms count only as the first word.
    const bool help = std::find(args.begin(), args.end(), "--help") != args.end() ||
                      (!args.empty() && (args[0] == "help" || args[0] == "-h"));
    if (help) {
        print_session_help(env.out);
        return EXIT_OK;
    }
    static const std::set<std::string> commands{"summary", "match", "bins", "export"};
    if (args.empty() || commands.count(args[0]) == 0) {
        throw UsageError(args.empty() ? "session needs summary, match, bins or export"
                                      : "unknown session command '" + shown(args[0]) + "'");
    }
    const std::string& command = args[0];
    // An argument that begins with "--" here is an option where the location belongs, so it is not
    // taken for a file name.
    if (args.size() < 2 || args[1].starts_with("--")) {
        throw UsageError("session " + command + " needs the session: FILE or postgresql://...");
    }
    const std::string& location = args[1];
    // --bin may be given many times; every other option once.
    std::vector<std::string> rest, given_bins;
    // The first two arguments are the command and the location. The order of the --bin values is
    // kept, because a part goes into the first bin it fits; what is left goes to Options.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (command == "bins" && args[i] == "--bin") {
            if (i + 1 == args.size()) {
                throw UsageError("--bin needs a value");
            }
            given_bins.push_back(args[++i]);
        } else if (command == "bins" && args[i].starts_with("--bin=")) {
            given_bins.push_back(args[i].substr(6));
        } else {
            rest.push_back(args[i]);
        }
    }
    // Summary and bins add no names, so an option left over for them is refused by Options as
    // unknown; for bins, --bin has been taken out already.
    std::set<std::string> valued, flags;
    if (command == "match") {
        valued.insert(std::begin(MATCH_OPTIONS), std::end(MATCH_OPTIONS));
        flags.insert(std::begin(MATCH_FLAGS), std::end(MATCH_FLAGS));
    } else if (command == "export") {
        valued.insert("output");
    }
    // Parsed before the session is opened, so a mistyped option is reported without touching the
    // file or the server.
    const Options opts(rest, valued, flags);
    // The block covers opening and the whole command, so a DatabaseError from either ends the same
    // way. UsageError and InvalidInput are not caught here and go on to the caller.
    try {
        session::Session s(location, session::Access::Read);
        if (command == "summary") {
            return summary(env, s);
        }
        if (command == "match") {
            return session_match(env, s, opts);
        }
        if (command == "bins") {
            return bins(env, s, given_bins);
        }
        // Only export is left at this point, since the name was checked against the set of
        // commands above; a command added there needs its own branch before this line.
        return export_table(env, s, opts,
                            session::is_server_url(location) ? std::nullopt : std::optional(location));
    } catch (const session::DatabaseError& error) {
        return session_failed(env, error.what());
    }
}

} // namespace cli
