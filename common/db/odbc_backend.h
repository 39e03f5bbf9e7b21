// Any database an installed ODBC driver reaches, through unixODBC: a connection string that
// names a "Driver" (a name from odbcinst.ini or the path of the driver library) or a "DSN" is
// handed to the driver manager as it is written. Statements are translated for the database the
// driver reports (PostgreSQL as PostgreSQL, everything else in the SQLite form, which is plain
// SQL), with "?" placeholders bound as ODBC parameters. See backend.h.
#pragma once

#include <memory>

#include "common/db/backend.h"

namespace qms::db {

CDbStatus OpenOdbc(const ConnectionSpec& target, std::unique_ptr<Backend>* out);

}  // namespace qms::db
