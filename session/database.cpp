/*
 * Checks the type of each value read from a result, ties a transaction to a scope, and picks the
 * database from the form of its location. The accessors throw DatabaseError on a type they do not
 * accept, so a bad row stops the caller instead of passing on a default.
 */
#include "session/database.h"

namespace session {

bool is_null(const Value& value) {
    return std::holds_alternative<std::monostate>(value);
}

double number(const Value& value) {
    if (const auto* d = std::get_if<double>(&value)) {
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*i);
    }
    throw DatabaseError("the database holds " + std::string(is_null(value) ? "nothing" : "text") +
                        " where a number belongs");
}

// Stricter than number: a double is refused even when it has no fraction.
std::int64_t whole(const Value& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return *i;
    }
    throw DatabaseError("the database holds something else where a whole number belongs");
}

// The reference points into `value`, so it is valid only as long as that value is.
const std::string& text(const Value& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    throw DatabaseError("the database holds something else where text belongs");
}

Transaction::Transaction(Database& db, Kind kind)
    : db_(db) {
    if (kind == Kind::Write) {
        db_.begin_write();
    } else {
        db_.begin_read();
    }
}

Transaction::~Transaction() {
    if (open_) {
        db_.rollback();
    }
}

void Transaction::commit() {
    // The flag is cleared only after the commit returns; if the commit throws, the destructor
    // still rolls back.
    db_.commit();
    open_ = false;
}

bool is_server_url(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string masked(std::string_view location) {
    if (!is_server_url(location)) {
        return std::string(location);
    }
    std::string shown(location);
    const std::size_t start = shown.find("://") + 3;
    // The user's part ends at the last '@' before the query, so that a password with an '@' or
    // a '/' typed into it unescaped is masked whole.
    const std::size_t query = shown.find('?', start);
    const std::size_t at = shown.rfind('@', query == std::string::npos ? std::string::npos : query);
    if (at != std::string::npos && at >= start) {
        const std::size_t colon = shown.find(':', start);
        if (colon != std::string::npos && colon < at) {
            shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // The '?' is looked up afresh because the replacement above may have shifted it. Each later
    // search starts from q, which lies before the text replaced here and so stays valid.
    for (std::size_t q = shown.find('?', start); q != std::string::npos; q = shown.find('&', q + 1)) {
        const std::size_t name = q + 1;
        if (shown.compare(name, 9, "password=") == 0) {
            const std::size_t end = shown.find('&', name);
            shown.replace(name + 9, (end == std::string::npos ? shown.size() : end) - name - 9, "***");
        }
    }
    return shown;
}

std::unique_ptr<Database> open_database(const std::string& location, Access access) {
    if (is_server_url(location)) {
        return open_postgres(location);
    }
    return open_sqlite(location, access);
}

} // namespace session
