#include "session/schema.h"

#include <functional>
#include <string>
#include <vector>

namespace session {
namespace {

// Version 1. The same text on SQLite and PostgreSQL: BIGINT, DOUBLE PRECISION and TEXT mean the
// same to both, and no column is filled in by the database, so nothing depends on either's
// way of numbering rows (a part's `seq` is handed out inside the writer's transaction).
const char* const VERSION_1[] = {
    // The session: its measurement, when it began and which program began it. One row, written
    // with the first part.
    "CREATE TABLE session_info ("
    " measurement TEXT NOT NULL,"
    " created TEXT NOT NULL,"
    " program_version TEXT NOT NULL)",
    // The settings every part is measured with, by public name (as a record's curve keeps them),
    // the reference and tolerance of the verdicts among them; one of number, flag or text.
    "CREATE TABLE session_setting ("
    " name TEXT PRIMARY KEY,"
    " number DOUBLE PRECISION,"
    " flag INTEGER,"
    " text TEXT)",
    // A part: its ID (typed, or numbered from `pattern`), where and when it was measured, its
    // verdict against the session's reference ('pass', 'fail', 'cannot compare'), its bin.
    "CREATE TABLE part ("
    " seq BIGINT PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " pattern TEXT,"
    " number BIGINT,"
    " port TEXT NOT NULL,"
    " measured TEXT NOT NULL,"
    " verdict TEXT,"
    " bin TEXT)",
    "CREATE INDEX part_by_pattern ON part (pattern, number)",
    // The record of a part's curves, the whole document (none for a single value). In a table of
    // its own, so that the parts' rows stay small to scan and to re-bin.
    "CREATE TABLE part_record ("
    " part BIGINT PRIMARY KEY REFERENCES part (seq),"
    " document TEXT NOT NULL)",
    // One row per parameter, so that a range of a parameter is a query.
    "CREATE TABLE part_parameter ("
    " part BIGINT NOT NULL REFERENCES part (seq),"
    " position INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " value DOUBLE PRECISION,"
    " uncertainty DOUBLE PRECISION NOT NULL,"
    " unit TEXT NOT NULL,"
    " model TEXT NOT NULL,"
    " note TEXT NOT NULL,"
    " PRIMARY KEY (part, name))",
    "CREATE INDEX part_parameter_by_value ON part_parameter (name, value)",
    // The bins in the order they are tried, each a set of limits that all hold.
    "CREATE TABLE bin_rule ("
    " position INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE bin_limit ("
    " bin INTEGER NOT NULL REFERENCES bin_rule (position),"
    " position INTEGER NOT NULL,"
    " parameter TEXT NOT NULL,"
    " low DOUBLE PRECISION NOT NULL,"
    " high DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (bin, position))",
};

// Step k takes a database of version k to version k + 1. The first creates the tables.
const std::vector<std::function<void(Database&)>>& steps() {
    static const std::vector<std::function<void(Database&)>> all{
        [](Database& db) {
            for (const char* statement : VERSION_1) {
                db.execute(statement);
            }
        },
    };
    return all;
}

int stored_version(Database& db) {
    const auto rows = db.query("SELECT version FROM schema_version");
    if (rows.size() > 1) {
        throw DatabaseError(db.shown_location() + ": the session's schema_version holds " +
                            std::to_string(rows.size()) + " rows");
    }
    return rows.empty() ? 0 : static_cast<int>(whole(rows.front().at(0)));
}

void check_not_newer(Database& db, int version) {
    if (version > SCHEMA_VERSION) {
        throw DatabaseError(db.shown_location() + ": written by a newer version of Vantrel (session schema " +
                            std::to_string(version) + ", this program knows " +
                            std::to_string(SCHEMA_VERSION) + ")");
    }
}

} // namespace

void prepare_schema(Database& db, Access access) {
    if (!db.has_table("schema_version")) {
        if (access == Access::Read) {
            throw DatabaseError(db.shown_location() + ": holds no session");
        }
    } else {
        const int version = stored_version(db);
        check_not_newer(db, version);
        if (version == SCHEMA_VERSION) {
            return;
        }
    }
    // Another program may be doing the same: the writer's lock makes it one after the other, and
    // the second finds the work done.
    Transaction transaction(db, Transaction::Kind::Write);
    db.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const int version = stored_version(db);
    check_not_newer(db, version);
    for (int v = version; v < SCHEMA_VERSION; ++v) {
        steps().at(static_cast<std::size_t>(v))(db);
    }
    if (version != SCHEMA_VERSION) {
        const Value params[] = {std::int64_t{SCHEMA_VERSION}};
        db.execute("DELETE FROM schema_version");
        db.execute("INSERT INTO schema_version (version) VALUES (?)", params);
    }
    transaction.commit();
}

} // namespace session
