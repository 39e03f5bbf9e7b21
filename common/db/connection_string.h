// Connection strings: a list of key=value pairs separated by ";" (keys without regard to case,
// values optionally between double or single quotes), or a PostgreSQL URI.
//   "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=PATH;..."  the SQLite file PATH
//   "Provider=SQLite;Data Source=PATH"                       the SQLite file PATH
//   "Provider=PostgreSQL;host=..;port=..;dbname=..;user=..;password=.."
//   "postgresql://user@host:port/dbname" (or "postgres://")  a PostgreSQL database
//   "Driver=NAME_OR_LIBRARY;..." or "DSN=NAME;..." (without a Provider, or with
//   "Provider=MSDASQL")                                      any database through ODBC
// PATH is mapped like every file name of the programs (program_paths.h). For SQLite also:
// "Mode=Read" opens the file read-only; "Busy Timeout=MS" is how long a statement waits for
// another program's lock (default 5000).
// For ODBC the text goes to the driver manager as written (a Provider pair left out, the user and
// password given apart appended as UID and PWD); the driver is a name of odbcinst.ini or the path
// of its library. For PostgreSQL every libpq keyword passes through, and
// the ADO names "Server"/"Data Source" (host), "Database"/"Initial Catalog" (dbname),
// "User ID"/"UID" (user) and "PWD" (password) are understood; other keys are ignored.
//
// Pure functions, safe from any thread. No error text ever holds a password.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/outcome.h"
#include "common/db/sql_translate.h"

namespace qms::db {

struct ConnectionSpec {
  Dialect dialect = Dialect::kSqlite;
  // SQLite
  std::string path;
  bool read_only = false;
  int busy_timeout_ms = 5000;
  // PostgreSQL: libpq keywords and values, in order; a URI comes as the value of a first
  // "dbname" that libpq expands.
  std::vector<std::pair<std::string, std::string>> pg_params;
  bool pg_uri = false;
  // ODBC: the text for the driver manager, and the password in it (kept out of error texts).
  bool odbc = false;
  std::string odbc_connection;
  std::string odbc_password;
};

// user and password, when not empty, take the place of those in the text. Fails, with a reason
// that holds no password, when the text names no engine this layer knows.
Result<ConnectionSpec> ParseConnectionString(std::string_view text, std::string_view user,
                                             std::string_view password);

// The text with every password value replaced by "***", fit for a log line.
std::string RedactConnectionString(std::string_view text);

}  // namespace qms::db
