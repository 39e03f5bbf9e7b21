// Whether a connection may change the tables the queue server writes: a database file opened
// read-only, a PostgreSQL session in read-only mode or a user without the rights is found at the
// start, before anything is served, instead of by the first ticket that cannot be stored.
#pragma once

#include "common/db/ado_database.h"

namespace qms::db {

// Runs, for each of those tables, an update that touches no row inside a transaction that is
// rolled back, so that nothing changes; the first refusal with the engine's text (its message
// also names the table).
CDbStatus ProbeWrites(CADODatabase& db);

}  // namespace qms::db
