// The SQLite engine: one database file, opened in WAL mode with a busy timeout so that several
// programs can use the file at the same time. Date-times are stored as zero-padded
// "YYYY-MM-DD HH:MM:SS" text, so that text comparison is time comparison. See backend.h.
#pragma once

#include <memory>

#include "common/db/backend.h"

namespace qms::db {

CDbStatus OpenSqlite(const ConnectionSpec& target, std::unique_ptr<Backend>* out);

}  // namespace qms::db
