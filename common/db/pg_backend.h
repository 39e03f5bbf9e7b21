// The PostgreSQL engine over libpq: text-format results, parameters passed apart from the
// statement, one statement per call, client encoding UTF-8 and ISO dates. A connection that was
// lost is re-established before the next statement. See backend.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/db/backend.h"

namespace qms::db {

CDbStatus OpenPostgres(const ConnectionSpec& target, std::unique_ptr<Backend>* out);

// Creates the database the connection names (UTF-8, byte-order text comparison and ASCII-only
// case folding, the same as SQLite), connecting to the maintenance database "postgres" of the
// same server. Succeeds when it was created or already existed.
CDbStatus CreatePostgresDatabase(const ConnectionSpec& target);
// Drops the database the connection names (closing other sessions on it); succeeds when it is
// gone.
CDbStatus DropPostgresDatabase(const ConnectionSpec& target);

}  // namespace qms::db
