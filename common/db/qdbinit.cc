// qdbinit: creates the queue system's database (a SQLite file or a PostgreSQL database) with its
// schema and first rows, and with --demo a small demo hall.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/db/ado_database.h"
#include "common/db/backend.h"
#include "common/db/connection_string.h"
#include "common/db/data_lock.h"
#include "common/db/pg_backend.h"
#include "common/db/schema.h"
#include "common/db/tool_command_line.h"
#include "common/demo/demo_hall.h"

namespace {

const char kUsage[] =
    "Usage: qdbinit [--demo] [--force] CONNECTION\n"
    "       qdbinit [--demo] [--force] --db-ini\n"
    "Creates the queue system's database with its tables and first rows (the \"@Done\" queue,\n"
    "the z_global row, the g_param defaults).\n"
    "\n"
    "CONNECTION  \"Provider=SQLite;Data Source=PATH\" or\n"
    "            \"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=PATH\"   a SQLite file\n"
    "            \"Provider=PostgreSQL;host=H;port=P;dbname=D;user=U;password=W\" or\n"
    "            \"postgresql://U@H:P/D\"                                 a PostgreSQL database\n"
    "            (created when missing)\n"
    "  --db-ini  take the connection string from Lib\\db.ini of the program directory\n"
    "  --demo    add a demo hall: queues A, B, C, counters W1 to W3, staff 1001 to 1003\n"
    "  --force   replace an existing database (SQLite: the file is deleted; PostgreSQL: the\n"
    "            system's tables are dropped); refused while a queue server serves it,\n"
    "            wherever it runs (it holds the file's lock FILE.lock, or PostgreSQL's\n"
    "            advisory lock 7302 on the database)\n"
    "  --help    this text\n"
    "  --version the version\n"
    "Exit status: 0 created, 1 failed, 2 wrong arguments.\n";

// Returns the exit status for a failure, so that main can write "return Fail(...)".
int Fail(const std::string& what) {
  std::fprintf(stderr, "qdbinit: %s\n", what.c_str());
  return 1;
}

// What keeps every queue server off a database while it is replaced: the SQLite file's lock, or
// the PostgreSQL session that holds the advisory lock (data_lock.h).
struct ReplaceLock {
  std::unique_ptr<qms::db::DataFileLock> file;
  std::unique_ptr<qms::db::Backend> session;
};

constexpr const char* kStopFirst = "; stop it first (systemctl stop qserver)";

// Makes room for a new database: fails when one exists and force is not given, or while a queue
// server serves it. *lock holds the replacement's lock until the new database is made.
qms::Outcome Prepare(const qms::db::ConnectionSpec& target, bool force, ReplaceLock* lock) {
  using qms::Outcome;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (target.dialect == qms::db::Dialect::kSqlite) {
    if (fs::exists(target.path, ec) && fs::file_size(target.path, ec) > 0) {
      if (!force) return Outcome::Fail("the file " + target.path + " exists; --force replaces it");
      if (const CDbStatus locked = qms::db::DataFileLock::Take(
              target.path, qms::db::DataLockMode::kReplace, &lock->file);
          !locked) {
        return Outcome::Fail("--force refused: " + locked.message() + kStopFirst);
      }
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(target.path + suffix, ec);
    }
    const fs::path parent = fs::path(target.path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    return Outcome::Ok();
  }
  std::vector<std::string> tables;
  CDbStatus status = qms::db::CreatePostgresDatabase(target);
  if (status) status = qms::db::OpenBackend(target, &lock->session);
  if (status) status = qms::db::ListTables(*lock->session, &tables);
  if (!status) return Outcome::Fail(status.message());
  if (tables.empty()) return Outcome::Ok();
  if (!force) {
    return Outcome::Fail("the database already holds the table " + tables[0] +
                         "; --force replaces them");
  }
  if (!lock->session->HoldDataLock(qms::db::DataLockMode::kReplace)) {
    return Outcome::Fail("--force refused: " + lock->session->error().description() + kStopFirst);
  }
  if (const CDbStatus dropped = qms::db::DropSchema(*lock->session); !dropped) {
    return Outcome::Fail(dropped.message());
  }
  return Outcome::Ok();
}

}  // namespace

int main(int argc, char** argv) {
  qms::db::ToolCommandLine line;
  if (const auto status = qms::db::ParseToolCommandLine(argc, argv, "qdbinit", kUsage,
                                                        {"--demo", "--force", "--db-ini"}, &line)) {
    return *status;
  }
  if (!qms::db::HasToolArguments(line, 0)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const bool demo = line.Has("--demo");
  const bool force = line.Has("--force");
  const qms::Result<std::string> taken = qms::db::TakeToolConnection(line);
  if (!taken || taken.value().empty()) return Fail(taken.reason());
  const std::string& connection = taken.value();
  const std::string shown = qms::db::RedactConnectionString(connection);

  // A server writing into the database while it is replaced would lose everything at its next
  // start: --force holds the data's lock until the new database is made, and is refused while any
  // server holds it.
  ReplaceLock lock;
  const qms::Result<qms::db::ConnectionSpec> target =
      qms::db::ParseConnectionString(connection, "", "");
  const qms::Outcome prepared = target ? Prepare(target.value(), force, &lock) : target.outcome();
  if (!prepared) return Fail(prepared.reason() + " (" + shown + ")");
  CADODatabase db;
  if (!db.Open(connection)) {
    return Fail("cannot create the database: " + db.last_error().description() + " (" + shown +
                ")");
  }
  if (demo) {
    if (qms::Outcome added = qms::db::CreateDemoHall(db); !added) {
      return Fail("demo hall: " + added.reason());
    }
  }
  std::printf("qdbinit: created %s%s\n", shown.c_str(), demo ? " with the demo hall" : "");
  return 0;
}
