// The session on a PostgreSQL server, through libpq: the same statements as on SQLite, their
// `?` numbered as the server wants them, values sent as text and read back by their type.
// Writers queue on an advisory lock held to the end of their transaction, so two benches adding
// parts at once take their turns, and part numbers are handed out one at a time.

#include "session/database.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace session {
namespace {

// The advisory lock every writer of a session takes: one number for the program's sessions.
constexpr std::int64_t WRITER_LOCK = 0x76616e7472656cLL; // "vantrel"

// The server's type numbers of the values the schema holds (pg_type.h).
constexpr Oid INT8_OID = 20, INT2_OID = 21, INT4_OID = 23, FLOAT4_OID = 700, FLOAT8_OID = 701,
              NUMERIC_OID = 1700;

// "?" to "$1", "$2", ... outside quoted text.
std::string numbered(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    bool quoted = false;
    int n = 0;
    for (char c : sql) {
        if (c == '\'') {
            quoted = !quoted;
        }
        if (c == '?' && !quoted) {
            out += "$" + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

std::string as_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

double from_text(const char* text) {
    const std::string_view t(text);
    if (t == "NaN") {
        return std::nan("");
    }
    if (t == "Infinity" || t == "-Infinity") {
        return t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    double value = 0;
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class PostgresDatabase final : public Database {
public:
    explicit PostgresDatabase(const std::string& url)
        : location_(masked(url)) {
        conn_ = PQconnectdb(url.c_str());
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
            PQfinish(conn_);
            throw DatabaseError(location_ + ": " + why);
        }
        // The server's notices ("already exists, skipping") are not the user's business.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        try {
            if (PQsetClientEncoding(conn_, "UTF8") != 0) {
                throw DatabaseError(location_ + ": " + trimmed(PQerrorMessage(conn_)));
            }
            // Numbers read back bit for bit; a writer waits for another's part as long as on SQLite.
            execute("SET extra_float_digits = 3");
            execute("SET lock_timeout = '30s'");
        } catch (...) {
            PQfinish(conn_);
            throw;
        }
    }

    ~PostgresDatabase() override { PQfinish(conn_); }

    std::vector<Row> query(std::string_view sql, std::span<const Value> params = {}) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*n);
            } else if (const auto* d = std::get_if<double>(&params[i])) {
                texts[i] = as_text(*d);
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                texts[i] = *s;
            } else {
                continue; // NULL
            }
            values[i] = texts[i].c_str();
        }
        PGresult* result = PQexecParams(conn_, numbered(sql).c_str(), static_cast<int>(params.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            const std::string why = primary ? primary : trimmed(PQerrorMessage(conn_));
            PQclear(result);
            throw DatabaseError(location_ + ": " + why);
        }
        std::vector<Row> rows;
        const int count = PQntuples(result), columns = PQnfields(result);
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            Row row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                row.push_back(value(result, r, c));
            }
            rows.push_back(std::move(row));
        }
        PQclear(result);
        return rows;
    }

    void begin_write() override {
        execute("BEGIN");
        const Value lock[] = {WRITER_LOCK};
        query("SELECT pg_advisory_xact_lock(?)", lock);
    }
    void begin_read() override { execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override {
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            PQclear(PQexec(conn_, "ROLLBACK"));
        }
    }

    bool has_table(std::string_view name) override {
        const Value params[] = {std::string(name)};
        return !query("SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename "
                      "= ?",
                      params)
                    .empty();
    }

    const std::string& shown_location() const override { return location_; }

private:
    static Value value(const PGresult* result, int r, int c) {
        if (PQgetisnull(result, r, c)) {
            return std::monostate{};
        }
        const char* text = PQgetvalue(result, r, c);
        switch (PQftype(result, c)) {
        case INT2_OID:
        case INT4_OID:
        case INT8_OID:
            return std::int64_t{std::strtoll(text, nullptr, 10)};
        case FLOAT4_OID:
        case FLOAT8_OID:
        case NUMERIC_OID:
            return from_text(text);
        default:
            return std::string(text, static_cast<std::size_t>(PQgetlength(result, r, c)));
        }
    }

    std::string location_;
    PGconn* conn_ = nullptr;
};

} // namespace

std::unique_ptr<Database> open_postgres(const std::string& url) {
    return std::make_unique<PostgresDatabase>(url);
}

} // namespace session
