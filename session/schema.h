#pragma once

// The session's tables, one version at a time. The version is kept in the database
// (schema_version); a program opens a session of its own version or an older one, which it
// upgrades step by step, and refuses a newer one.

#include "session/database.h"

namespace session {

inline constexpr int SCHEMA_VERSION = 1;

// Brings the database to SCHEMA_VERSION in one write transaction, one step per version, and for
// `Access::Write` creates the tables in a database that has none. DatabaseError for a database
// that holds no session (`Access::Read`) or one written by a newer version of the program.
void prepare_schema(Database& db, Access access);

} // namespace session
