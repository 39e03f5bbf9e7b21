// qdbbackup: a consistent copy of the queue system's SQLite database while programs use it, made
// with SQLite's online backup (one read transaction, so writers go on and the copy is one moment
// of the database), checked with "pragma integrity_check" and put in place under its final name
// only when it is whole.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/db/connection_string.h"
#include "common/db/tool_command_line.h"

namespace {

const char kUsage[] =
    "Usage: qdbbackup CONNECTION DESTINATION\n"
    "       qdbbackup --db-ini DESTINATION\n"
    "Copies the SQLite database of the queue system to the file DESTINATION while the server and\n"
    "the other programs go on using it (SQLite's online backup, not a file copy). The copy is\n"
    "written beside DESTINATION as DESTINATION.part, checked, and then renamed; an existing\n"
    "DESTINATION is replaced only by a good copy.\n"
    "\n"
    "CONNECTION  \"Provider=SQLite;Data Source=PATH\" or\n"
    "            \"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=PATH\"\n"
    "  --db-ini  take the connection string from Lib\\db.ini of the program directory\n"
    "            (NIMBUS_PROGRAM_DIR, when set)\n"
    "  --help    this text\n"
    "  --version the version\n"
    "A PostgreSQL database is backed up with pg_dump instead.\n"
    "Exit status: 0 copied, 1 failed, 2 wrong arguments.\n";

int Fail(const std::string& what) {
  std::fprintf(stderr, "qdbbackup: %s\n", what.c_str());
  return 1;
}

struct Db {
  sqlite3* handle = nullptr;
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() { Close(); }
  void Close() {
    if (handle != nullptr) sqlite3_close(handle);
    handle = nullptr;
  }
  std::string error() const { return handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"; }
};

// Copies every page of `source` into `target` in one read transaction; waits for a writer's lock
// when the source is busy. The number of pages copied.
qms::Result<int> Copy(sqlite3* source, sqlite3* target) {
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (backup == nullptr) return qms::Outcome::Fail(sqlite3_errmsg(target));
  int rc = SQLITE_OK;
  for (int attempt = 0; attempt < 100; ++attempt) {
    rc = sqlite3_backup_step(backup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    sqlite3_sleep(100);
  }
  const int pages = sqlite3_backup_pagecount(backup);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return qms::Outcome::Fail(sqlite3_errstr(rc));
  return pages;
}

std::string IntegrityOf(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  std::string result = "cannot be read";
  if (sqlite3_prepare_v2(db, "pragma integrity_check", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  qms::db::ToolCommandLine line;
  if (const auto status =
          qms::db::ParseToolCommandLine(argc, argv, "qdbbackup", kUsage, {"--db-ini"}, &line)) {
    return *status;
  }
  if (!qms::db::HasToolArguments(line, 1)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const qms::Result<std::string> taken = qms::db::TakeToolConnection(line);
  if (!taken || taken.value().empty()) return Fail(taken.reason());
  const std::string& connection = taken.value();
  const std::string destination = line.positional.front();
  const std::string shown = qms::db::RedactConnectionString(connection);
  const qms::Result<qms::db::ConnectionSpec> parsed =
      qms::db::ParseConnectionString(connection, "", "");
  if (!parsed) return Fail(parsed.reason() + " (" + shown + ")");
  const qms::db::ConnectionSpec& source_db = parsed.value();
  if (source_db.dialect != qms::db::Dialect::kSqlite) {
    return Fail("not a SQLite database; back PostgreSQL up with pg_dump (" + shown + ")");
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(source_db.path, destination, ec))
    return Fail("the copy would replace the database");

  Db source;
  // Read-write without create: a missing file is an error, and SQLite may need to write the
  // shared-memory index of a database in WAL mode even to read it.
  if (sqlite3_open_v2(source_db.path.c_str(), &source.handle, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    return Fail("cannot open " + source_db.path + ": " + source.error());
  }
  sqlite3_busy_timeout(source.handle, 5000);

  const std::string part = destination + ".part";
  fs::remove(part, ec);
  int pages = 0;
  {
    Db target;
    if (sqlite3_open_v2(part.c_str(), &target.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      return Fail("cannot write " + part + ": " + target.error());
    }
    const qms::Result<int> copied = Copy(source.handle, target.handle);
    if (!copied) {
      target.Close();
      fs::remove(part, ec);
      return Fail("copy of " + source_db.path + " failed: " + copied.reason());
    }
    pages = copied.value();
    // The copy stands alone: no write-ahead log beside it.
    sqlite3_exec(target.handle, "pragma journal_mode=delete", nullptr, nullptr, nullptr);
    const std::string integrity = IntegrityOf(target.handle);
    if (integrity != "ok") {
      target.Close();
      fs::remove(part, ec);
      return Fail("the copy failed its check: " + integrity);
    }
  }
  fs::rename(part, destination, ec);
  if (ec) return Fail("cannot rename " + part + " to " + destination + ": " + ec.message());
  std::printf("qdbbackup: %s copied to %s (%d pages)\n", source_db.path.c_str(),
              destination.c_str(), pages);
  return 0;
}
