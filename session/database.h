#pragma once

// The one small interface the session's store is written against, and its two databases: an
// SQLite file (libsqlite3) on one bench, a PostgreSQL server (libpq) for a lab. Statements are
// the program's own constant text with `?` for every value, and every value is bound, never
// written into the text.

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace session {

// The session's database could not be opened, read or written; the text says why in one line,
// a server's password masked.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value bound to a statement or read from its result: NULL, a whole number, a number or text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

bool is_null(const Value& value);
// A whole number or a number as a double; DatabaseError for NULL or text.
double number(const Value& value);
std::int64_t whole(const Value& value);
// Text; DatabaseError for anything else.
const std::string& text(const Value& value);

class Database {
public:
    virtual ~Database() = default;

    // Runs one statement with `params` bound to its `?` in order and returns its rows.
    virtual std::vector<Row> query(std::string_view sql, std::span<const Value> params = {}) = 0;
    void execute(std::string_view sql, std::span<const Value> params = {}) { query(sql, params); }

    // A transaction that writes: one writer at a time, the others wait for it (SQLite's busy
    // timeout; a PostgreSQL advisory lock). Readers are never blocked.
    virtual void begin_write() = 0;
    // A transaction that only reads, and sees one state of the database throughout.
    virtual void begin_read() = 0;
    virtual void commit() = 0;
    // Undoes the open transaction, if any; never throws.
    virtual void rollback() noexcept = 0;

    // Whether the table exists (in the server's current schema).
    virtual bool has_table(std::string_view name) = 0;
    // The place as messages show it: the file's path, or the URL with its password masked.
    virtual const std::string& shown_location() const = 0;
};

// A transaction that is undone unless committed: a run stopped or killed half-way through adds
// nothing.
class Transaction {
public:
    enum class Kind { Read, Write };
    Transaction(Database& db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

// Whether `location` names a PostgreSQL server ("postgresql://..." or "postgres://...") rather
// than an SQLite file.
bool is_server_url(std::string_view location);

// The location as a message may show it: a URL's password (in its user part or as a
// "password=" parameter) replaced by "***"; a file's path as it is.
std::string masked(std::string_view location);

enum class Access {
    Read,  // the session must exist
    Write, // an SQLite file is created when there is none
};

// Opens the database at `location`. An SQLite file is opened in WAL mode with a busy timeout,
// so that two programs can add parts at once; a server is reached by its URL, with libpq's own
// ways to a password (PGPASSFILE, ~/.pgpass) when the URL has none. DatabaseError when it
// cannot be opened.
std::unique_ptr<Database> open_database(const std::string& location, Access access);

// The two kinds, for the tests and the benchmark.
std::unique_ptr<Database> open_sqlite(const std::string& path, Access access);
std::unique_ptr<Database> open_postgres(const std::string& url);

} // namespace session
