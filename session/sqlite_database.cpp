// The session in an SQLite file: WAL, so that readers never wait and a second program can add
// parts while the first does; a busy timeout, so that a writer waits for the other's
// transaction instead of failing; foreign keys on.

#include "session/database.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>

namespace session {
namespace {

// How long a writer waits for another program's transaction. A part's transaction takes
// milliseconds; a long wait means a program holds the file for longer than it should.
constexpr int BUSY_TIMEOUT_MS = 30000;

// One connection with a cache of its prepared statements, which live until close(). Rows are
// copied out in full before query() returns, so a caller never holds a cursor into the file.
class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::string& path, Access access)
        : location_(path) {
        // Without SQLITE_OPEN_CREATE a missing file fails to open anyway; checking first gives a
        // message that says what is wrong.
        if (access == Access::Read && !std::filesystem::exists(path)) {
            throw DatabaseError(path + ": no such session");
        }
        const int flags = SQLITE_OPEN_READWRITE | (access == Access::Write ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still leaves a handle, which carries the message and must be
            // closed; it is null only when SQLite could not allocate one.
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close_v2(db_);
            throw DatabaseError(path + ": " + why);
        }
        // The destructor does not run when a constructor throws, so the handle has to be released
        // here.
        try {
            sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
            // SQLite keeps this setting per connection, not in the file, so each open has to set
            // it.
            execute("PRAGMA foreign_keys = ON");
            if (access == Access::Write) {
                // Kept by the file once set; a file that is no database says so here.
                query("PRAGMA journal_mode = WAL");
            }
        } catch (...) {
            close();
            throw;
        }
    }

    ~SqliteDatabase() override { close(); }

    std::vector<Row> query(std::string_view sql, std::span<const Value> params = {}) override {
        sqlite3_stmt* statement = prepared(sql);
        // A cached statement still holds the state and values of its last use. SQLite refuses to
        // bind to one that has not been reset, and a parameter left unbound would otherwise keep
        // its old value.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers parameters from 1.
            bind(statement, static_cast<int>(i) + 1, params[i]);
        }
        std::vector<Row> rows;
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE) {
                break;
            }
            if (step != SQLITE_ROW) {
                // The message is copied first, because later calls on the connection can replace
                // it; the reset then ends the failed statement.
                const std::string why = sqlite3_errmsg(db_);
                sqlite3_reset(statement);
                throw DatabaseError(location_ + ": " + why);
            }
            Row row;
            const int columns = sqlite3_column_count(statement);
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                row.push_back(column(statement, c));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(statement);
        return rows;
    }

    // Takes the write lock at once, so the busy timeout does its waiting here. A deferred
    // transaction that reads first and writes later can fail without waiting if another program
    // has committed in between.
    void begin_write() override { execute("BEGIN IMMEDIATE"); }
    // Takes no lock until the first read; from then on, in WAL mode, the reads of the transaction
    // see one snapshot.
    void begin_read() override { execute("BEGIN DEFERRED"); }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        // Autocommit is on when no transaction is open. SQLite ends a transaction by itself after
        // some errors, such as a full disk, and ROLLBACK would then be an error of its own.
        if (!sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    bool has_table(std::string_view name) override {
        const Value params[] = {std::string(name)};
        return !query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", params).empty();
    }

    const std::string& shown_location() const override { return location_; }

private:
    // Statements go before the connection: sqlite3_close_v2 keeps a connection alive while any of
    // its statements is not finalized.
    void close() noexcept {
        for (auto& [sql, statement] : statements_) {
            sqlite3_finalize(statement);
        }
        statements_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    // Finds the statement by its exact SQL text and compiles it on first use. Entries are not
    // evicted, so values belong in the parameters: SQL with values written into it would add a
    // statement per value. Only the first statement of a text is compiled, as the tail pointer is
    // null.
    sqlite3_stmt* prepared(std::string_view sql) {
        const auto it = statements_.find(sql);
        if (it != statements_.end()) {
            return it->second;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
            SQLITE_OK) {
            throw DatabaseError(location_ + ": " + sqlite3_errmsg(db_));
        }
        statements_.emplace(std::string(sql), statement);
        return statement;
    }

    void bind(sqlite3_stmt* statement, int index, const Value& value) {
        int result = SQLITE_OK;
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            result = sqlite3_bind_int64(statement, index, *i);
        } else if (const auto* d = std::get_if<double>(&value)) {
            result = sqlite3_bind_double(statement, index, *d);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            // SQLITE_TRANSIENT makes SQLite copy the text, since the cached statement outlives the
            // caller's string.
            result =
                sqlite3_bind_text64(statement, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            result = sqlite3_bind_null(statement, index);
        }
        if (result != SQLITE_OK) {
            throw DatabaseError(location_ + ": " + sqlite3_errmsg(db_));
        }
    }

    static Value column(sqlite3_stmt* statement, int c) {
        switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER:
            return std::int64_t{sqlite3_column_int64(statement, c)};
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, c);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            // Text and blobs both arrive here. The text call comes first because it may convert
            // the value, and sqlite3_column_bytes then counts the converted form; using that
            // length keeps embedded zero bytes.
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            return std::string(bytes ? bytes : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
        }
        }
    }

    std::string location_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

} // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, Access access) {
    return std::make_unique<SqliteDatabase>(path, access);
}

} // namespace session
