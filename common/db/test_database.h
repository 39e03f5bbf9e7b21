// Test support: a fresh database of either engine, owned by one test. SQLite: a file in the
// test's own temporary directory. PostgreSQL: a new database with a unique name on the private
// test server whose libpq keywords are in the file named by the environment variable QMS_PG_INFO
// (written by scripts/pg-test-cluster.sh), dropped again at the end.
#pragma once

#include <string>

#include "common/base/outcome.h"
#include "common/db/ado_database.h"
#include "common/testing/temp_dir.h"

namespace qms::db::testing {

class TestDatabase {
 public:
  // With create false a PostgreSQL database is only named, to be made by the code under test
  // (and still dropped at the end). With odbc the connection string reaches the same database
  // through the engine's ODBC driver (named by the path of its library, so that no odbcinst.ini
  // is needed).
  explicit TestDatabase(CADODatabase::Engine engine, bool create = true, bool odbc = false);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Empty when the database is ready; otherwise why it is not (tests fail with it).
  const std::string& error() const { return error_; }
  // The connection string (SQLite: of a file not made yet; PostgreSQL: of an empty database).
  const std::string& connection() const { return connection_; }
  // The test's own directory.
  const qms::testing::TempDir& dir() const { return dir_; }

 private:
  qms::testing::TempDir dir_;
  CADODatabase::Engine engine_;
  std::string connection_;
  std::string native_;  // PostgreSQL reached through ODBC: the direct connection, for dropping
  std::string error_;
};

// "host=.. port=.. user=.." of the test server, as "key=value;" pairs of a connection string
// ("host=127.0.0.1;port=5433;user=postgres;"); fails when there is none.
Result<std::string> PostgresTestServer();

// The ODBC driver libraries of the test machine (odbc-postgresql, libsqliteodbc).
std::string PostgresOdbcDriver();
std::string SqliteOdbcDriver();

// An ODBC connection string of the PostgreSQL database `name` on the test server.
std::string PostgresOdbcConnection(const std::string& server, const std::string& name);

}  // namespace qms::db::testing
