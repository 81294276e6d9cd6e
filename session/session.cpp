/*
 * Stores measured parts with their parameters, records, verdicts and bins through SQL, and reads
 * them back as lists, a table or statistics. The first part inserted fixes the session's
 * measurement and settings, and later parts must match them. insert and assign_bins open no
 * transaction themselves: add_part, add_parts and set_bins open one, call them and commit at the
 * end. A part's bin is stored in its row, so it is worked out when the part is added and again for
 * all parts when the rules change.
 */
#include "session/session.h"

#include "session/part_id.h"
#include "session/schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

namespace session {
namespace {

std::string shortest(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A setting as a message names it: "base-current 0.02", "buffer off", "reference good.json".
std::string setting_text(const std::string& name, const record::Setting* setting) {
    // A null pointer stands for a setting that one side of the comparison lacks, as in "no
    // tolerance".
    if (setting == nullptr) {
        return "no " + name;
    }
    if (const auto* d = std::get_if<double>(setting)) {
        return name + " " + shortest(*d);
    }
    if (const auto* b = std::get_if<bool>(setting)) {
        return name + (*b ? " on" : " off");
    }
    return name + " " + std::get<std::string>(*setting);
}

// An absent text is bound as NULL, not as an empty string, and the overload below turns NULL back
// into an absent text.
Value optional_text(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value(std::monostate{});
}

std::optional<std::string> optional_text(const Value& value) {
    return is_null(value) ? std::nullopt : std::optional(text(value));
}

// Verdicts in the order a summary lists them.
constexpr std::string_view VERDICTS[] = {"pass", "fail", "cannot compare"};

} // namespace

Session::Session(const std::string& location, Access access)
    : Session(open_database(location, access), access) {}

Session::Session(std::unique_ptr<Database> db, Access access)
    : db_(std::move(db)) {
    // Runs before any other statement, since the queries below expect the tables to exist. If it
    // throws, the session is not constructed and db_ closes the database again.
    prepare_schema(*db_, access);
}

// Empty means the tables are there but no part has been added yet; insert relies on this to know
// that it is writing the first one.
std::optional<SessionInfo> Session::info() {
    const auto rows = db_->query("SELECT measurement, created, program_version FROM session_info");
    if (rows.empty()) {
        return std::nullopt;
    }
    SessionInfo info{text(rows[0][0]), {}, text(rows[0][1]), text(rows[0][2])};
    for (const Row& row : db_->query("SELECT name, number, flag, text FROM session_setting")) {
        // insert fills one of the three value columns for each setting, so the column that is not
        // NULL tells which type to restore. Flags are stored as the integers 0 and 1.
        if (!is_null(row[1])) {
            info.settings[text(row[0])] = number(row[1]);
        } else if (!is_null(row[2])) {
            info.settings[text(row[0])] = whole(row[2]) != 0;
        } else {
            info.settings[text(row[0])] = text(row[3]);
        }
    }
    return info;
}

// Returns the first difference as a message, or nothing when the part fits. A session without
// parts accepts whatever is given, because its first part sets the terms.
std::optional<std::string> Session::mismatch(std::string_view measurement, const record::Settings& settings) {
    const auto info = this->info();
    if (!info) {
        return std::nullopt;
    }
    if (info->measurement != measurement) {
        return "the session holds " + info->measurement + " parts, not " + std::string(measurement);
    }
    // The names of both sides are joined, so a setting that only one side has counts as a
    // difference too. The set is sorted, so with several differences the message names the first
    // in that order.
    std::set<std::string> names;
    for (const auto& [name, value] : info->settings) {
        names.insert(name);
    }
    for (const auto& [name, value] : settings) {
        names.insert(name);
    }
    for (const std::string& name : names) {
        const auto held = info->settings.find(name);
        const auto given = settings.find(name);
        const record::Setting* a = held == info->settings.end() ? nullptr : &held->second;
        const record::Setting* b = given == settings.end() ? nullptr : &given->second;
        // Type and value must both be equal, with no tolerance for numbers: 0.02 held against 0.05
        // given reports "base-current 0.02" and "base-current 0.05". This depends on the database
        // returning the very double that was stored.
        if (a == nullptr || b == nullptr || *a != *b) {
            return "the session's parts were measured with " + setting_text(name, a) + ", this part with " +
                   setting_text(name, b);
        }
    }
    return std::nullopt;
}

// The answer holds for the moment of the query. Outside a write transaction another program can
// take the name afterwards, which is why insert asks again.
bool Session::has_part(std::string_view id) {
    const Value params[] = {std::string(id)};
    return !db_->query("SELECT 1 FROM part WHERE name = ?", params).empty();
}

// `inside` runs within the transaction, so if it throws, the commit is not reached and the part is
// not added.
AddedPart Session::add_part(std::string_view measurement, const record::Settings& settings,
                            const NewPart& part, const std::function<void()>& inside) {
    Transaction transaction(*db_, Transaction::Kind::Write);
    AddedPart added = insert(measurement, settings, part, inside);
    transaction.commit();
    return added;
}

// All parts share one transaction: one that is refused keeps the whole list out. Each insert sees
// the rows of those before it, so "Q{n}" twice in a new session gives Q1 and Q2.
std::vector<AddedPart> Session::add_parts(std::string_view measurement, const record::Settings& settings,
                                          const std::vector<NewPart>& parts) {
    Transaction transaction(*db_, Transaction::Kind::Write);
    std::vector<AddedPart> added;
    for (const NewPart& part : parts) {
        added.push_back(insert(measurement, settings, part, {}));
    }
    transaction.commit();
    return added;
}

// Call it inside a write transaction. The checks and the MAX queries below read a state that the
// inserts then build on, and another writer in between could take the same name or seq.
AddedPart Session::insert(std::string_view measurement, const record::Settings& settings, const NewPart& part,
                          const std::function<void()>& inside) {
    if (const auto problem = id_problem(part.id)) {
        throw DatabaseError(*problem);
    }
    // Read again inside the transaction: another program may have begun the session, or taken
    // the ID, since this one looked.
    if (!info()) {
        const Value header[] = {std::string(measurement), record::utc_now(), record::program_version()};
        db_->execute("INSERT INTO session_info (measurement, created, program_version) VALUES (?, ?, ?)",
                     header);
        for (const auto& [name, setting] : settings) {
            // The last three values are number, flag and text. One is set and the others stay
            // NULL, which is how info() recognises the type.
            Value row[] = {name, std::monostate{}, std::monostate{}, std::monostate{}};
            if (const auto* d = std::get_if<double>(&setting)) {
                row[1] = *d;
            } else if (const auto* b = std::get_if<bool>(&setting)) {
                row[2] = std::int64_t{*b ? 1 : 0};
            } else {
                row[3] = std::get<std::string>(setting);
            }
            db_->execute("INSERT INTO session_setting (name, number, flag, text) VALUES (?, ?, ?, ?)", row);
        }
    } else if (const auto why = mismatch(measurement, settings)) {
        throw DatabaseError(shown_location() + ": " + *why);
    }

    std::string name = part.id;
    Value pattern = std::monostate{}, number_in_pattern = std::monostate{};
    if (const auto numbered = pattern_of(part.id)) {
        // Parts are counted by the pattern's text as typed, so "Q{n}" and "R{n}" each have their
        // own sequence.
        const Value by[] = {part.id};
        const auto highest = db_->query("SELECT MAX(number) FROM part WHERE pattern = ?", by);
        // MAX over no rows is NULL, so a new pattern starts at 1. With 2 as the highest number and
        // a hand-typed Q3 present, n goes from 3 to 4 and the part becomes Q4; the next one starts
        // at 5.
        std::int64_t n = is_null(highest.at(0).at(0)) ? 1 : whole(highest[0][0]) + 1;
        // A name typed by hand may already stand where the count goes next.
        while (has_part(numbered->name(n))) {
            ++n;
        }
        name = numbered->name(n);
        pattern = part.id;
        number_in_pattern = n;
    } else if (has_part(name)) {
        throw DatabaseError(shown_location() + ": part " + name + " is already in the session");
    }
    // COALESCE makes the first seq 1. Since seq grows with each part, ordering by it gives the
    // order in which parts were added.
    const std::int64_t seq = whole(db_->query("SELECT COALESCE(MAX(seq), 0) + 1 FROM part").at(0).at(0));
    const Value row[] = {
        seq, name, pattern, number_in_pattern, part.port, part.date, optional_text(part.verdict)};
    db_->execute("INSERT INTO part (seq, name, pattern, number, port, measured, verdict, bin) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, NULL)",
                 row);
    // The part's row exists at this point, but its record, parameters and bin do not yet.
    if (inside) {
        inside();
    }
    if (part.record) {
        const Value document[] = {seq, *part.record};
        db_->execute("INSERT INTO part_record (part, document) VALUES (?, ?)", document);
    }
    std::int64_t position = 0;
    // The table's key is part and name, so a parameter name that occurs twice in one part makes
    // the insert fail, and with it the transaction.
    for (const PartParameter& p : part.parameters) {
        // A missing, infinite or NaN value is stored as NULL, which keeps it out of averages and
        // bin limits while the row still carries its unit and note. The uncertainty column takes
        // no NULL, so 0 is written there when it is not finite.
        const bool available = p.value && std::isfinite(*p.value);
        const Value parameter[] = {seq,
                                   position++,
                                   p.name,
                                   available ? Value(*p.value) : Value(),
                                   std::isfinite(p.uncertainty) ? p.uncertainty : 0.0,
                                   p.unit,
                                   p.model,
                                   p.note};
        db_->execute(
            "INSERT INTO part_parameter (part, position, name, value, uncertainty, unit, model, note) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            parameter);
    }
    // Has to follow the parameter rows, because the bin's conditions look them up in
    // part_parameter.
    assign_bins(seq);
    const Value which[] = {seq};
    // The database chose the bin, so it is read back; it is empty when the session has no bin
    // rules.
    return {name, optional_text(db_->query("SELECT bin FROM part WHERE seq = ?", which).at(0).at(0))};
}

// Bins the one part with this seq, or all parts when none is given.
void Session::assign_bins(std::optional<std::int64_t> seq) {
    // First match wins: one pass over the parts, each bin's limits a condition in turn. The
    // statement's text depends only on how many bins and limits there are; every value is bound.
    const std::vector<Bin> rules = bins();
    // Values are appended in the order their question marks enter the text. A change to one must
    // be matched in the other, or limits bind to the wrong places.
    std::string sql = "UPDATE part SET bin = ";
    std::vector<Value> values;
    // Without rules the bin is NULL rather than the fail bin, and summary() uses that to leave the
    // bins out.
    if (rules.empty()) {
        sql += "NULL";
    } else {
        sql += "CASE";
        for (const Bin& bin : rules) {
            // The constant condition lets each limit begin with AND. A bin without limits
            // therefore takes every part that no earlier bin took.
            sql += " WHEN 1 = 1";
            for (const BinLimit& limit : bin.limits) {
                // Both ends are included: with limits 100 and 200, a value of 200 passes and 200.1
                // does not. A part that lacks the parameter, or has it as NULL, fails the limit.
                sql += " AND EXISTS (SELECT 1 FROM part_parameter p WHERE p.part = part.seq AND p.name = ?"
                       " AND p.value >= ? AND p.value <= ?)";
                values.emplace_back(limit.parameter);
                values.emplace_back(limit.low);
                values.emplace_back(limit.high);
            }
            sql += " THEN ?";
            values.push_back(bin.name);
        }
        // Parts that match no bin get FAIL_BIN.
        sql += " ELSE ? END";
        values.push_back(std::string(FAIL_BIN));
    }
    if (seq) {
        sql += " WHERE seq = ?";
        values.push_back(*seq);
    }
    db_->execute(sql, values);
}

// Replaces the whole set of rules; an empty list removes them and clears the parts' bins.
void Session::set_bins(const std::vector<Bin>& bins) {
    Transaction transaction(*db_, Transaction::Kind::Write);
    // Limits go first because they refer to the rows of bin_rule.
    db_->execute("DELETE FROM bin_limit");
    db_->execute("DELETE FROM bin_rule");
    // The position is both the order in which bins are tried and the key that ties limits to their
    // bin.
    std::int64_t position = 0;
    for (const Bin& bin : bins) {
        const Value rule[] = {position, bin.name};
        db_->execute("INSERT INTO bin_rule (position, name) VALUES (?, ?)", rule);
        std::int64_t ordinal = 0;
        for (const BinLimit& limit : bin.limits) {
            const Value row[] = {position, ordinal++, limit.parameter, limit.low, limit.high};
            db_->execute("INSERT INTO bin_limit (bin, position, parameter, low, high) VALUES (?, ?, ?, ?, ?)",
                         row);
        }
        ++position;
    }
    // Bins the parts again before the commit, so the new rules and the bins that follow from them
    // become visible together.
    assign_bins(std::nullopt);
    transaction.commit();
}

std::vector<Bin> Session::bins() {
    std::vector<Bin> bins;
    // Bins are read on their own first, since the join below returns no row for a bin without
    // limits.
    for (const Row& row : db_->query("SELECT name FROM bin_rule ORDER BY position")) {
        bins.push_back({text(row[0]), {}});
    }
    for (const Row& row : db_->query("SELECT r.name, l.parameter, l.low, l.high FROM bin_limit l"
                                     " JOIN bin_rule r ON r.position = l.bin ORDER BY l.bin, l.position")) {
        for (Bin& bin : bins) {
            // Bin names are unique in the table, so each limit lands in one bin. The query's order
            // keeps the limits as set_bins stored them.
            if (bin.name == text(row[0])) {
                bin.limits.push_back({text(row[1]), number(row[2]), number(row[3])});
            }
        }
    }
    return bins;
}

std::vector<Part> Session::parts() {
    std::vector<Part> parts;
    for (const Row& row : db_->query("SELECT name, port, measured, verdict, bin FROM part ORDER BY seq")) {
        parts.push_back(
            {text(row[0]), text(row[1]), text(row[2]), optional_text(row[3]), optional_text(row[4])});
    }
    return parts;
}

Summary Session::summary() {
    // One read transaction holds all the queries, so the counts, bins and statistics describe the
    // same set of parts.
    Transaction transaction(*db_, Transaction::Kind::Read);
    Summary summary;
    // `measured` is a text column, so the first and last dates are the smallest and largest in
    // text order.
    const Row counts = db_->query("SELECT COUNT(*), MIN(measured), MAX(measured) FROM part").at(0);
    summary.parts = static_cast<std::size_t>(whole(counts[0]));
    // MIN and MAX are NULL without parts, so the dates must not be read. Nothing was written, so
    // leaving without a commit loses nothing.
    if (summary.parts == 0) {
        return summary;
    }
    summary.first = text(counts[1]);
    summary.last = text(counts[2]);

    std::map<std::string, std::size_t> verdicts;
    for (const Row& row :
         db_->query("SELECT verdict, COUNT(*) FROM part WHERE verdict IS NOT NULL GROUP BY verdict")) {
        verdicts[text(row[0])] = static_cast<std::size_t>(whole(row[1]));
    }
    // GROUP BY promises no order, so the counts are picked in the order of VERDICTS. A verdict
    // that no part has is left out instead of being shown as 0.
    for (std::string_view verdict : VERDICTS) {
        if (const auto it = verdicts.find(std::string(verdict)); it != verdicts.end()) {
            summary.verdicts.emplace_back(it->first, it->second);
        }
    }

    std::map<std::string, std::size_t> binned;
    for (const Row& row : db_->query("SELECT bin, COUNT(*) FROM part WHERE bin IS NOT NULL GROUP BY bin")) {
        binned[text(row[0])] = static_cast<std::size_t>(whole(row[1]));
    }
    // An empty map means no part has a bin. Otherwise every rule is listed in order, and
    // operator[] supplies 0 for a bin that holds no parts.
    if (!binned.empty()) {
        for (const Bin& bin : bins()) {
            summary.bins.emplace_back(bin.name, binned[bin.name]);
        }
        summary.bins.emplace_back(std::string(FAIL_BIN), binned[std::string(FAIL_BIN)]);
    }

    // Mean, range and the sum of squared deviations from the mean, per parameter, in the
    // database: the values never leave it.
    for (const Row& row : db_->query(
             "SELECT p.name, MIN(p.unit), COUNT(p.value), AVG(p.value), MIN(p.value), MAX(p.value),"
             " SUM((p.value - a.mean) * (p.value - a.mean)),"
             " AVG(CASE WHEN p.value IS NOT NULL THEN p.uncertainty END),"
             " MAX(CASE WHEN p.value <> ROUND(p.value) THEN 1 ELSE 0 END)"
             " FROM part_parameter p"
             " JOIN (SELECT name, AVG(value) AS mean FROM part_parameter GROUP BY name) a ON a.name = p.name"
             " GROUP BY p.name ORDER BY MIN(p.position), p.name")) {
        ParameterSummary s;
        s.name = text(row[0]);
        s.unit = text(row[1]);
        s.available = static_cast<std::size_t>(whole(row[2]));
        // Covers both a NULL value and a part with no row for this parameter: of 10 parts, 8 with
        // a row and one of those NULL, 7 are available and 3 missing.
        s.missing = summary.parts - s.available;
        // With no value at all the aggregates are NULL, so they are read only when there is one.
        if (s.available > 0) {
            s.mean = number(row[3]);
            s.low = number(row[4]);
            s.high = number(row[5]);
            // Sample deviation, dividing by one less than the count: values 1, 2 and 3 have mean 2
            // and squared deviations summing to 2, so the result is sqrt(2 / 2) = 1. A single
            // value gives 0 and avoids dividing by zero.
            s.deviation =
                s.available > 1 ? std::sqrt(number(row[6]) / static_cast<double>(s.available - 1)) : 0;
            s.typical_uncertainty = number(row[7]);
            // The query's last column is 1 as soon as one value differs from its rounded self, so
            // 0 means all of them are whole.
            s.whole_numbers = whole(row[8]) == 0;
        }
        summary.parameters.push_back(std::move(s));
    }
    transaction.commit();
    return summary;
}

PartTable Session::table() {
    // The three queries must see the same state: a part added between them could bring a seq or
    // parameter name that the maps below do not hold.
    Transaction transaction(*db_, Transaction::Kind::Read);
    PartTable table;
    // Maps a parameter's name to its column, as `index` below maps a part's seq to its row, so
    // that values arriving in no particular order find their cell.
    std::unordered_map<std::string, std::size_t> column;
    for (const Row& row :
         db_->query("SELECT name FROM part_parameter GROUP BY name ORDER BY MIN(position), name")) {
        column.emplace(text(row[0]), table.parameters.size());
        table.parameters.push_back(text(row[0]));
    }
    std::unordered_map<std::int64_t, std::size_t> index;
    for (const Row& row :
         db_->query("SELECT seq, name, port, measured, verdict, bin FROM part ORDER BY seq")) {
        index.emplace(whole(row[0]), table.rows.size());
        // Each row starts with one empty cell per parameter. The last query fills those that have
        // a value, so an unavailable one stays empty.
        table.rows.push_back(
            {{text(row[1]), text(row[2]), text(row[3]), optional_text(row[4]), optional_text(row[5])},
             std::vector<std::optional<double>>(table.parameters.size())});
    }
    for (const Row& row :
         db_->query("SELECT part, name, value FROM part_parameter WHERE value IS NOT NULL")) {
        table.rows[index.at(whole(row[0]))].values[column.at(text(row[1]))] = number(row[2]);
    }
    transaction.commit();
    return table;
}

// Returns the parts for which all the names have a value, in the order of `names`, and sets
// `missing` to the number of other parts. The names must be distinct, because completeness is
// judged by counting rows against names.
std::vector<PartValues> Session::values(const std::vector<std::string>& names, std::size_t& missing) {
    Transaction transaction(*db_, Transaction::Kind::Read);
    const std::size_t parts =
        static_cast<std::size_t>(whole(db_->query("SELECT COUNT(*) FROM part").at(0).at(0)));
    std::string sql = "SELECT part.seq, part.name, p.name, p.value, p.uncertainty FROM part"
                      " JOIN part_parameter p ON p.part = part.seq WHERE p.value IS NOT NULL AND p.name IN (";
    std::vector<Value> params;
    for (const std::string& name : names) {
        sql += params.empty() ? "?" : ", ?";
        params.push_back(name);
    }
    sql += ") ORDER BY part.seq";
    std::vector<PartValues> values;
    std::vector<std::size_t> found;
    // Seqs start at 1, so -1 matches no part and the first row opens a new entry. Rows come sorted
    // by seq, so a changed seq means the next part begins.
    std::int64_t current = -1;
    for (const Row& row : db_->query(sql, params)) {
        if (whole(row[0]) != current) {
            current = whole(row[0]);
            values.push_back(
                {text(row[1]), std::vector<double>(names.size()), std::vector<double>(names.size())});
            found.push_back(0);
        }
        // The query returns only the requested names, so the search finds its place.
        const auto at = std::find(names.begin(), names.end(), text(row[2])) - names.begin();
        values.back().values[static_cast<std::size_t>(at)] = number(row[3]);
        values.back().uncertainties[static_cast<std::size_t>(at)] = number(row[4]);
        ++found.back();
    }
    transaction.commit();
    std::vector<PartValues> complete;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A part has at most one row per name, so the counts agree only when no requested value is
        // lacking.
        if (found[i] == names.size()) {
            complete.push_back(std::move(values[i]));
        }
    }
    // Counted from all parts, because one without any of the values yields no row and never enters
    // `values`. With 5 parts and 3 complete, 2 are missing.
    missing = parts - complete.size();
    return complete;
}

// Pairs each part's name with its stored document, in the order added. The inner join skips parts
// without a record, such as those from a single-point run.
std::vector<std::pair<std::string, std::string>> Session::records() {
    std::vector<std::pair<std::string, std::string>> records;
    for (const Row& row : db_->query(
             "SELECT p.name, r.document FROM part p JOIN part_record r ON r.part = p.seq ORDER BY p.seq")) {
        records.emplace_back(text(row[0]), text(row[1]));
    }
    return records;
}

} // namespace session
