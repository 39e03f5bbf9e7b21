/*
 * Gives each test a database of its own and the connection strings that reach it. For PostgreSQL
 * the constructor reads the server's keywords, makes up a name, creates the database if asked and,
 * for ODBC, rewrites the string in the driver's keywords. A non-empty connection_ is what tells
 * the destructor that there may be something to drop.
 */
#include "common/db/test_database.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/db/connection_string.h"
#include "common/db/pg_backend.h"

namespace qms::db::testing {

Result<std::string> PostgresTestServer() {
  const char* info = std::getenv("QMS_PG_INFO");
  if (info == nullptr || *info == '\0') {
    return Outcome::Fail(
        "QMS_PG_INFO is not set: run the tests with ctest, which starts the test server");
  }
  std::ifstream in(info);
  std::string word, pairs;
  while (in >> word) {
    if (!word.starts_with("dbname=")) pairs += word + ";";
  }
  if (pairs.empty()) {
    return Outcome::Fail(std::string("no PostgreSQL test server: ") + info + " is missing");
  }
  return pairs;
}

std::string PostgresOdbcDriver() {
  return QMS_ODBC_DRIVER_DIR "/psqlodbca.so";
}
std::string SqliteOdbcDriver() {
  return QMS_ODBC_DRIVER_DIR "/libsqlite3odbc.so";
}

std::string PostgresOdbcConnection(const std::string& server, const std::string& name) {
  // "host=H;port=P;user=U;" in the driver's own keywords.
  std::string out = "Driver=" + PostgresOdbcDriver() + ";";
  std::istringstream pairs(server);
  std::string pair;
  while (std::getline(pairs, pair, ';')) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "host") out += "Server=" + value + ";";
    if (key == "port") out += "Port=" + value + ";";
    if (key == "user") out += "Username=" + value + ";";
  }
  return out + "Database=" + name + ";";
}

TestDatabase::TestDatabase(CADODatabase::Engine engine, bool create, bool odbc) : engine_(engine) {
  if (engine == CADODatabase::Engine::kSqlite) {
    connection_ = odbc ? "Driver=" + SqliteOdbcDriver() + ";Database=" + dir_.path() + "queue.db"
                       : "Provider=SQLite;Data Source=" + dir_.path() + "queue.db";
    // Nothing is created here whatever create says: the file first appears when the code under
    // test opens the connection.
    return;
  }
  const Result<std::string> found = PostgresTestServer();
  if (!found) {
    error_ = found.reason();
    return;
  }
  const std::string& server = found.value();
  static std::atomic<int> sequence{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  // The process id separates test programs running at once, the sequence separates databases
  // within one program, and the clock digits make a clash unlikely with a database left behind
  // under a reused process id.
  name << "qms_test_" << getpid() << "_" << sequence++ << "_" << (now % 1000000);
  connection_ = "Provider=PostgreSQL;" + server + "dbname=" + name.str();
  const Result<ConnectionSpec> target = ParseConnectionString(connection_, "", "");
  if (!target) {
    error_ = target.reason();
    connection_.clear();
    return;
  }
  if (const CDbStatus created = create ? CreatePostgresDatabase(target.value()) : CDbStatus();
      !created) {
    error_ = "cannot create the test database: " + created.message();
    // Cleared so that the destructor does not try to drop a database that was not created.
    connection_.clear();
    return;
  }
  if (odbc) {
    // Creating and dropping work from a parsed PostgreSQL target, so the direct string is kept
    // before the ODBC one replaces it.
    native_ = connection_;
    connection_ = PostgresOdbcConnection(server, name.str());
  }
}

TestDatabase::~TestDatabase() {
  if (engine_ != CADODatabase::Engine::kPostgres || connection_.empty()) return;
  // A database that cannot be dropped only takes room in the test cluster.
  if (const Result<ConnectionSpec> target =
          ParseConnectionString(native_.empty() ? connection_ : native_, "", "")) {
    (void)DropPostgresDatabase(target.value());
  }
}

}  // namespace qms::db::testing
