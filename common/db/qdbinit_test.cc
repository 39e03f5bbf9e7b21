// qdbinit and the demo hall it writes, on both engines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>

#include "common/base/instance_guard.h"
#include "common/base/param_string.h"
#include "common/base/settings_file.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/password.h"
#include "common/db/test_database.h"
#include "common/demo/demo_hall.h"
#include "common/msg/media_content.h"
#include "common/msg/print_content.h"
#include "common/records/category_attach.h"
#include "common/testing/temp_dir.h"

namespace {

using Engine = CADODatabase::Engine;

// Runs qdbinit with the arguments (each quoted) and gives its exit status; what it wrote to its
// standard error goes to *error when given.
int Qdbinit(const std::vector<std::string>& args, std::string* error = nullptr) {
  // The run gets a directory of its own for the captured error text, so messages of two runs in
  // one test cannot mix.
  qms::testing::TempDir out;
  std::string command = QDBINIT_PATH;
  // Single quotes keep the spaces and semicolons of a connection string inside one argument for
  // the shell; an argument must therefore not hold a single quote itself.
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >/dev/null 2>'" + out.path() + "stderr'";
  const int status = std::system(command.c_str());
  if (error != nullptr) *error = out.ReadFile("stderr");
  // std::system gives a wait status, not the exit code, so it has to be unpacked. A run ended by a
  // signal gives -1, which matches none of the statuses the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one column of the query's rows as text, in row order. A failed open is noted with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<std::string> Column(CADODatabase& db, const std::string& sql, const char* column) {
  std::vector<std::string> out;
  CADORecordset rs(&db);
  EXPECT_TRUE(rs.Open(sql)) << sql;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string v;
    rs.GetFieldValue(column, v);
    out.push_back(v);
  }
  return out;
}

class QdbinitTest : public ::testing::TestWithParam<Engine> {
 protected:
  // Made without the tables: the first Qdbinit call of a test must find none, or it would exit
  // with 1.
  qms::db::testing::TestDatabase test_db_{GetParam(), /*create=*/false};
};

// Follows one database through create, refuse and replace, then reads back what the demo wrote.
// Queue ids, attached queues, tickets, counter screens and passwords are checked through the same
// classes that parse them elsewhere.
TEST_P(QdbinitTest, CreatesTheDemoHallOnceAndReplacesItWhenForced) {
  ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
  const std::string& conn = test_db_.connection();
  EXPECT_EQ(Qdbinit({"--demo", conn}), 0);
  EXPECT_EQ(Qdbinit({"--demo", conn}), 1);  // exists: left alone
  {
    CADODatabase db;
    ASSERT_TRUE(db.Open(conn));
    // A marker row: if it is gone later, the tables were really replaced and not just left in
    // place.
    ASSERT_TRUE(db.Execute("insert into client_pool (c_card) values ('old')"));
  }
  // Through Lib\db.ini, as every program finds its database.
  qms::testing::ProgramEnv env;
  // The connection string is escaped because it sits as a value among parameters that start with a
  // slash; the next check makes sure it reads back unchanged before qdbinit depends on it.
  env.dir().WriteFile("prog/Lib/db.ini",
                      "/Data Datasource/String " + EscapeParamValue(conn) + "/DbType SQL\r\n");
  ASSERT_EQ(ReadDataSource().connection, conn);
  EXPECT_EQ(Qdbinit({"--force", "--demo", "--db-ini"}), 0);

  CADODatabase db;
  ASSERT_TRUE(db.Open(conn));
  EXPECT_EQ(Column(db, "select c_card from client_pool", "c_card"), std::vector<std::string>{});
  EXPECT_EQ(Column(db, "select queue_id from category_msg order by queue_id", "queue_id"),
            (std::vector<std::string>{"@Done", "A", "B", "C"}));
  const std::vector<std::string> queue_ids = {"@Done", "A", "B", "C"};
  // The queues that exist, so that an attached queue naming an unknown id is caught below.
  const std::set<std::string> queues(queue_ids.begin(), queue_ids.end());

  CADORecordset rs(&db);
  // The schema's seed row for "@Done" sets no prefix, ticket text or media, so the checks below
  // would not hold for it.
  ASSERT_TRUE(rs.Open("select * from category_msg where queue_id<>'@Done'"));
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string id, prefix, print, media, attach;
    rs.GetFieldValue("queue_id", id);
    rs.GetFieldValue("queue_pre_fix_id", prefix);
    rs.GetFieldValue("queue_print_msg", print);
    rs.GetFieldValue("queue_media", media);
    rs.GetFieldValue("queue_attach_queues", attach);
    EXPECT_EQ(prefix, id);
    CPrintContent ticket;
    ASSERT_TRUE(ticket.FromXml(print, nullptr)) << print;
    ASSERT_FALSE(ticket.items.empty());
    EXPECT_TRUE(std::any_of(ticket.items.begin(), ticket.items.end(),
                            [](const CPrintItem& i) { return i.text == "%ClientNumber%"; }));
    CMediaContent content;
    ASSERT_TRUE(content.Load(media, nullptr)) << media;
    EXPECT_TRUE(content.Contains("%ClientNumber%"));
    CCategoryAttach feeds;
    // A queue may feed from no other queue, so an empty list passes here; a counter's list below
    // must have entries.
    EXPECT_TRUE(feeds.Load(attach, nullptr));
    for (const auto& e : feeds.entries) EXPECT_TRUE(queues.count(e.id)) << e.id;
  }

  ASSERT_TRUE(rs.Open("counter_msg"));
  EXPECT_EQ(rs.GetRecordCount(), 3);
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string media, attach;
    rs.GetFieldValue("window_media_content", media);
    rs.GetFieldValue("window_attach_queues", attach);
    CMediaContent content;
    ASSERT_TRUE(content.Load(media, nullptr));
    EXPECT_TRUE(content.Contains("%ClientNumber%"));
    EXPECT_TRUE(content.Contains("%CounterCallName%"));
    CCategoryAttach serves;
    ASSERT_TRUE(serves.Load(attach, nullptr));
    ASSERT_FALSE(serves.entries.empty());
    for (const auto& e : serves.entries) EXPECT_TRUE(queues.count(e.id)) << e.id;
  }

  for (const qms::db::DemoAccount& a : qms::db::DemoAccounts()) {
    ASSERT_TRUE(rs.Open(std::string("select * from staffer_msg where work_id='") + a.id + "'"));
    ASSERT_EQ(rs.GetRecordCount(), 1) << a.id;
    std::string stored;
    rs.GetFieldValue("work_password", stored);
    EXPECT_TRUE(qms::db::IsPasswordHash(stored));
    // The plain password must not appear anywhere in the stored text, even as a part of it.
    EXPECT_EQ(stored.find(a.password), std::string::npos);
    EXPECT_TRUE(qms::db::VerifyPassword(stored, a.password)) << a.id;
    // Guards against a check that accepts every password.
    EXPECT_FALSE(qms::db::VerifyPassword(stored, "wrong")) << a.id;
  }
}

// The lock is the data's: a server serving the database refuses --force wherever the server and
// qdbinit run (here each from a program directory of its own); a server holding its program
// directory's instance lock on another database refuses nothing.
TEST_P(QdbinitTest, ForceIsRefusedWhileAServerServesTheDatabase) {
  ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
  const std::string& conn = test_db_.connection();
  qms::testing::ProgramEnv env;
  // Without --demo the tables are made and client_pool stays empty, so 'kept' is its only row
  // later.
  ASSERT_EQ(Qdbinit({conn}), 0);
  {
    CADODatabase db;
    ASSERT_TRUE(db.Open(conn));
    ASSERT_TRUE(db.Execute("insert into client_pool (c_card) values ('kept')"));
  }
  {
    InstanceGuard other_server("qserver");  // a server of this directory, serving elsewhere
    ASSERT_TRUE(other_server.Acquired());
    CADODatabase server;  // what a server serving this database holds
    ASSERT_TRUE(server.Open(conn));
    ASSERT_TRUE(server.HoldDataLock(CADODatabase::DataLock::kServe));
    CADODatabase second;  // several servers may serve one database
    ASSERT_TRUE(second.Open(conn));
    ASSERT_TRUE(second.HoldDataLock(CADODatabase::DataLock::kServe));
    std::string error;
    // The refusal must come before anything is dropped; the 'kept' row is looked up afterwards to
    // prove it.
    EXPECT_EQ(Qdbinit({"--force", conn}, &error), 1);
    EXPECT_NE(error.find("--force refused: a queue server serves the database (it holds "),
              std::string::npos)
        << error;
    // On SQLite the message also names the lock file, which is the database file's path with
    // ".lock" added.
    if (GetParam() == Engine::kSqlite) {
      const std::string file = test_db_.dir().path() + "queue.db";
      EXPECT_NE(error.find(file + ".lock"), std::string::npos) << error;
    }
    CADODatabase db;
    ASSERT_TRUE(db.Open(conn));
    EXPECT_EQ(Column(db, "select c_card from client_pool", "c_card"),
              std::vector<std::string>{"kept"});
    EXPECT_EQ(Qdbinit({conn}), 1);  // without --force the database is left alone as always
    // The serve lock is shared: closing one holder leaves the other's in force, so the replacement
    // is still refused.
    second.Close();
    EXPECT_EQ(Qdbinit({"--force", conn}), 1);  // one server still serves it
  }
  // Both server connections ended with the block above, so nothing holds the data lock any more.
  EXPECT_EQ(Qdbinit({"--force", conn}), 0);
  CADODatabase db;
  ASSERT_TRUE(db.Open(conn));
  EXPECT_EQ(Column(db, "select c_card from client_pool", "c_card"), std::vector<std::string>{});
}

// While a database is being replaced a server cannot take it up.
TEST_P(QdbinitTest, AServerCannotServeADatabaseBeingReplaced) {
  ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
  const std::string& conn = test_db_.connection();
  ASSERT_EQ(Qdbinit({conn}), 0);
  // This connection plays the part of qdbinit in the middle of a replacement.
  CADODatabase tool;
  ASSERT_TRUE(tool.Open(conn));
  ASSERT_TRUE(tool.HoldDataLock(CADODatabase::DataLock::kReplace));
  CADODatabase server;
  ASSERT_TRUE(server.Open(conn));
  // The refusal has to come back at once: the same thread closes the other connection further
  // down, so a call that waited would hang the test.
  const CDbStatus refused = server.HoldDataLock(CADODatabase::DataLock::kServe);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("the database is being replaced"), std::string::npos)
      << refused.message();
  tool.Close();
  // The refused connection can ask again without being reopened.
  const CDbStatus served = server.HoldDataLock(CADODatabase::DataLock::kServe);
  EXPECT_TRUE(served) << served.message();
}

INSTANTIATE_TEST_SUITE_P(Engines, QdbinitTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           // Names the runs by engine, as in
                           // Engines/QdbinitTest.ForceIsRefusedWhileAServerServesTheDatabase/Sqlite;
                           // otherwise they would end in /0 and /1.
                           return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
                         });

// Exit status 2 stands for a wrong command line and 1 for a failure in carrying it out. The last
// case expects success although the directories in the path do not exist yet.
TEST(Qdbinit, Arguments) {
  qms::testing::ProgramEnv env;
  struct Case {
    std::vector<std::string> args;
    int status;
  } const cases[] = {
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{}, 2},
      {{"--bogus", "Provider=SQLite;Data Source=/tmp/x"}, 2},
      {{"--db-ini", "Provider=SQLite;Data Source=/tmp/x"}, 2},
      {{"--db-ini"}, 1},  // no Lib\db.ini
      {{"Provider=Nothing;Data Source=x"}, 1},
      {{"Provider=SQLite;Data Source=" + env.dir().path() + "not/a/db.db"}, 0},
  };
  for (const Case& c : cases) {
    // The first argument labels a failure; the empty case is tested first because args[0] must not
    // be read from an empty vector.
    EXPECT_EQ(Qdbinit(c.args), c.status) << (c.args.empty() ? "" : c.args[0]);
  }
}

}  // namespace
