// The SQLite file on its own: files that cannot serve, files shared with other programs.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/testing/temp_dir.h"

namespace {

// The extra settings are appended as they are, so they must bring their own leading semicolon, as
// in ";Mode=Read".
std::string Connection(const std::string& path, const std::string& extra = "") {
  return "Provider=SQLite;Data Source=" + path + extra;
}

// Gives -1 when the query or the read fails, which keeps a failure apart from an empty table's 0.
int Count(CADODatabase& db, const std::string& table) {
  CADORecordset rs(&db);
  int32_t n = -1;
  if (!rs.Open("select count(*) as n from " + table) || !rs.GetFieldValue("n", n)) return -1;
  return n;
}

// A second program's connection to the same file.
class RawConnection {
 public:
  // sqlite3_open creates a file that does not exist yet, which the foreign file below relies on.
  // No busy timeout is set, so a lock held elsewhere makes Exec fail at once.
  explicit RawConnection(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~RawConnection() { sqlite3_close(db_); }
  bool Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // The first column of the first row, or an empty string when the statement cannot be prepared or
  // yields no row.
  std::string Text(const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      // Copied before the finalize below, which frees the memory the column text points to.
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The cases are a missing directory, a file that is no database, an absent file that read-only
// mode may not create, an Access-style string with a password, and a string without a file. Each
// must leave the object closed, with an error text that does not repeat the password.
TEST(SqliteFile, FilesThatCannotServeGiveFalse) {
  qms::testing::TempDir dir;
  // SQLite does not look at the content when it opens a file, so this one is refused only at the
  // first read of the schema.
  const std::string garbage(4096, 'x');
  dir.WriteFile("not_a_db.mdb", garbage);
  const std::string cases[] = {
      Connection(dir.path() + "missing/dir/q.db"),
      Connection(dir.path() + "not_a_db.mdb"),
      Connection(dir.path() + "absent.db", ";Mode=Read"),
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.path() +
          "missing/q.mdb;Jet OLEDB:Database Password=Secr3tPw",
      "Provider=SQLite",
  };
  for (const std::string& c : cases) {
    CADODatabase db;
    EXPECT_FALSE(db.Open(c)) << c;
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.last_error().description().empty()) << c;
    EXPECT_EQ(db.last_error().description().find("Secr3tPw"), std::string::npos);
    EXPECT_FALSE(db.Execute("delete from g_param"));
  }
  // A refused file must keep its bytes, since it may belong to something else.
  EXPECT_EQ(dir.ReadFile("not_a_db.mdb"), garbage);
}

// A file of zero bytes is a valid empty database to SQLite, and new.db does not exist before it is
// opened. All three must end with the same starting rows, 14 of them in g_param.
TEST(SqliteFile, EmptyOrForeignFileGetsTheSchemaAndKeepsItsData) {
  qms::testing::TempDir dir;
  dir.WriteFile("empty.db", "");
  {
    RawConnection other(dir.path() + "foreign.db");
    ASSERT_TRUE(other.Exec("create table other (a text); insert into other values ('kept')"));
  }
  for (const char* name : {"empty.db", "foreign.db", "new.db"}) {
    CADODatabase db;
    ASSERT_TRUE(db.Open(Connection(dir.path() + name))) << name << db.last_error().description();
    EXPECT_EQ(Count(db, "g_param"), 14) << name;
    EXPECT_EQ(Count(db, "client_pool"), 0) << name;
  }
  CADODatabase db;
  ASSERT_TRUE(db.Open(Connection(dir.path() + "foreign.db")));
  EXPECT_EQ(Count(db, "other"), 1);
  // Opening again adds nothing.
  EXPECT_EQ(Count(db, "z_global"), 1);
}

TEST(SqliteFile, ReadOnlyFileReadsButChangesNothing) {
  qms::testing::TempDir dir;
  const std::string path = dir.path() + "q.db";
  {
    CADODatabase db;
    ASSERT_TRUE(db.Open(Connection(path)));
    ASSERT_TRUE(db.Execute("insert into client_pool (c_card) values ('c')"));
  }
  CADODatabase db;
  ASSERT_TRUE(db.Open(Connection(path, ";Mode=Read"))) << db.last_error().description();
  EXPECT_EQ(Count(db, "client_pool"), 1);
  EXPECT_FALSE(db.Execute("delete from client_pool"));
  EXPECT_FALSE(db.last_error().description().empty());
  CADORecordset rs(&db);
  ASSERT_TRUE(rs.Open("client_pool"));
  // AddNew and SetFieldValue succeed even here; the refusal comes at Update, where the row would
  // be written.
  ASSERT_TRUE(rs.AddNew());
  ASSERT_TRUE(rs.SetFieldValue("c_card", "d"));
  EXPECT_FALSE(rs.Update());
  EXPECT_EQ(Count(db, "client_pool"), 1);
}

TEST(SqliteFile, LockedFileGivesFalseUntilReleased) {
  qms::testing::TempDir dir;
  const std::string path = dir.path() + "q.db";
  const std::string quick = Connection(path, ";Busy Timeout=100");
  {
    // Creates the tables before the other program comes in, whose insert needs g_param.
    CADODatabase db;
    ASSERT_TRUE(db.Open(quick));
  }
  // Another program writes: reading goes on, writing fails after the busy timeout.
  {
    RawConnection other(path);
    // Takes the write lock and keeps it, with one row not yet committed.
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE; insert into g_param (p_name) values ('x')"));
    CADODatabase db;
    ASSERT_TRUE(db.Open(quick)) << db.last_error().description();
    // Still 14 and not 15: in WAL mode a reader sees the last committed state and does not wait
    // for the writer.
    EXPECT_EQ(Count(db, "g_param"), 14);
    EXPECT_FALSE(db.Execute("delete from g_param"));
    EXPECT_FALSE(db.last_error().description().empty());
    ASSERT_TRUE(other.Exec("COMMIT"));
    EXPECT_TRUE(db.Execute("delete from g_param where p_name='x'"));
    // One row shows that the other program's insert was committed and that the lock is free again.
    EXPECT_EQ(db.GetAffectedRows(), 1);
  }
  // Another program holds the file for itself: it cannot even be opened.
  RawConnection other(path);
  // With this locking mode the COMMIT ends the transaction but the lock stays until the connection
  // closes, so this connection has to outlive the Open below.
  ASSERT_TRUE(other.Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT"));
  CADODatabase db;
  EXPECT_FALSE(db.Open(quick));
  EXPECT_FALSE(db.last_error().description().empty());
}

TEST(SqliteFile, OtherProgramsShareTheFile) {
  qms::testing::TempDir dir;
  const std::string path = dir.path() + "q.db";
  CADODatabase a, b;
  ASSERT_TRUE(a.Open(Connection(path)));
  ASSERT_TRUE(b.Open("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=true;Data Source=" +
                     path + ";Jet OLEDB:Database Password="));
  // WAL mode is recorded in the file itself, so a fresh connection that sets nothing reports it.
  EXPECT_EQ(RawConnection(path).Text("PRAGMA journal_mode"), "wal");
  ASSERT_TRUE(a.Execute("insert into client_pool_ext_add (c_card) values ('from a')"));
  CADORecordset rs(&b);
  // The insert names only c_card, so finding the row by c_cur_staffer also checks the value that
  // column gets by itself.
  ASSERT_TRUE(rs.Open("select * from client_pool_ext_add where c_cur_staffer='s'"));
  std::string card;
  EXPECT_TRUE(rs.GetFieldValue("c_card", card));
  EXPECT_EQ(card, "from a");
}

}  // namespace
