// The PostgreSQL engine over libpq: text-format results, parameters passed apart from the
// statement, one statement per call, client encoding UTF-8 and ISO dates. A connection that was
// lost is re-established before the next statement. See backend.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/db/backend.h"

namespace qms::db {

std::unique_ptr<Backend> OpenPostgres(const ConnectionSpec& target, CADOException* error);

// Creates the database the connection names (UTF-8, byte-order text comparison and ASCII-only
// case folding, the same as SQLite), connecting to the maintenance database "postgres" of the
// same server. True when it was created or already existed.
bool CreatePostgresDatabase(const ConnectionSpec& target, CADOException* error);
// Drops the database the connection names (closing other sessions on it); true when it is gone.
bool DropPostgresDatabase(const ConnectionSpec& target, CADOException* error);

}  // namespace qms::db
