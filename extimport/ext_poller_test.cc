// The polling thread's work against real outside databases (SQLite and PostgreSQL, each through
// its ODBC driver) and a real queue database: what becomes an intake row, once, in order.
#include "extimport/ext_poller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/stores/intake_store.h"
#include "common/testing/temp_dir.h"
#include "extimport/ext_import_app.h"
#include "extimport/ext_importer.h"

namespace {

using namespace qms::extimport;

// One row of client_pool_ext_add as read back from the queue database. The two times are optional,
// so a test can tell an empty lock from a set one.
struct Intake {
  std::string number, card, queue, name;
  int32_t state;
  CDbTime enter, lock;
};

class ExtPollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.dir().MakeDir("prog/lib");
    env_.dir().MakeDir("prog/data");
    outside_file_ = env_.program_dir() + "his.db";
    ASSERT_TRUE(outside_.Open("Provider=SQLite;Data Source=" + outside_file_));
    Outside(
        "create table ext (WL_INDEX integer, WL_ID text, WL_CARD text, WL_QUEUE text, "
        "WL_NAME text, WL_STATE integer)");
    // The file is not there yet, so Open succeeds and still reports it as missing: the lookup
    // comes before the database is opened.
    std::string missing;
    ASSERT_TRUE(importer_.Open(".\\data\\q.db", &missing));
    EXPECT_EQ(missing, env_.program_dir() + "data/q.db");  // made on first open
    settings_.connection =
        "Driver=" + qms::db::testing::SqliteOdbcDriver() + ";Database=" + outside_file_;
    // Both halves of the clause matter: the comparison keeps handled rows out of later polls, and
    // the ascending order makes the last row's index the highest one.
    settings_.query =
        "select WL_INDEX, WL_ID, WL_CARD, WL_QUEUE, WL_NAME from ext where WL_INDEX > "
        "%LastIndex% order by WL_INDEX";
    settings_.lock = 30;
    poller_.SetSettings(settings_);
  }

  void Outside(const std::string& sql, const std::vector<CDbValue>& params = {}) {
    ASSERT_TRUE(outside_.Execute(sql, params))
        << sql << ": " << outside_.last_error().description();
  }
  // Binds the values as parameters, so names and the oversized number need no quoting. WL_STATE is
  // fixed at 0.
  void AddOutside(int index, const std::string& id, const std::string& card,
                  const std::string& queue, const std::string& name) {
    Outside("insert into ext values (?, ?, ?, ?, ?, 0)", {index, id, card, queue, name});
  }

  // Reads through a connection of its own, so it can be called while the polling thread is using
  // importer_. Sorting by c_id lets the tests compare the order in which rows were stored.
  std::vector<Intake> Rows() {
    CADODatabase db;
    EXPECT_TRUE(db.Open("Provider=SQLite;Data Source=" + env_.program_dir() + "data/q.db"));
    CADORecordset rs(&db);
    EXPECT_TRUE(rs.Open("select * from client_pool_ext_add order by c_id"));
    std::vector<Intake> out;
    for (; !rs.IsEOF(); rs.MoveNext()) {
      Intake r{};
      rs.GetFieldValue("c_number", r.number);
      rs.GetFieldValue("c_card", r.card);
      rs.GetFieldValue("c_queue_id", r.queue);
      rs.GetFieldValue("c_name", r.name);
      rs.GetFieldValue("c_state", r.state);
      rs.GetFieldValue("c_time_enter", r.enter);
      rs.GetFieldValue("c_time_lock", r.lock);
      out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> Numbers() {
    std::vector<std::string> out;
    for (const Intake& r : Rows()) out.push_back(r.number);
    return out;
  }

  qms::testing::ProgramEnv env_;
  std::string outside_file_;
  CADODatabase outside_;
  OutsideSettings settings_;
  CExtImporter importer_{nullptr};
  std::vector<CExtImporter::RowFate> outcomes_;
  // Declared last and therefore destroyed first: its destructor joins the thread before importer_
  // and outcomes_, which the handler uses, go away.
  CExtDbPoller poller_{nullptr, [this](const ExtRow& row, int lock) {
                         outcomes_.push_back(importer_.Import(row, lock, std::time(nullptr)));
                       }};
};

TEST_F(ExtPollerTest, RowsBecomeIntakeRowsOnceEachInOrder) {
  AddOutside(1, "1024.", "C1", "A", "甲");
  AddOutside(2, "2", "C1", "A", "乙");  // same card and queue: not again
  AddOutside(3, "3", "", "A", "丙");    // no card: no check
  AddOutside(4, "4", "", "A", "丁");
  AddOutside(5, "5", "C2", "", "戊");                     // no queue: skipped
  AddOutside(6, "6", "C1", "B", "己");                    // same card, other queue
  AddOutside(7, std::string(300, '9'), "C3", "A", "庚");  // oversized: refused, not cut

  EXPECT_EQ(poller_.PollOnce(), 0);  // the first call connects
  ASSERT_TRUE(poller_.connected());
  EXPECT_EQ(poller_.PollOnce(), 7);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1024", "3", "4", "6"}));
  const std::vector<Intake> rows = Rows();
  EXPECT_EQ(rows[0].name, "甲");
  EXPECT_EQ(rows[0].card, "C1");
  EXPECT_EQ(rows[0].queue, "A");
  ASSERT_TRUE(rows[0].enter && rows[0].lock);
  EXPECT_EQ(*rows[0].lock - *rows[0].enter, 30);
  using O = CExtImporter::RowFate;
  EXPECT_EQ(outcomes_, (std::vector<O>{O::kAdded, O::kDuplicate, O::kAdded, O::kAdded,
                                       O::kSkippedNoQueue, O::kAdded, O::kFailed}));

  // The next poll asks from the last index on: only the new row.
  AddOutside(8, "8", "C8", "A", "辛");
  EXPECT_EQ(poller_.PollOnce(), 8);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1024", "3", "4", "6", "8"}));
  EXPECT_TRUE(env_.dir()
                  .ReadFile("prog/lib/ExtDBTime.ini")
                  .starts_with("/Data EXTDBTIME /LastIndex 8 /PreTime "));

  // A restart within the day goes on from the position: nobody twice, not even without a card.
  CExtDbPoller restarted(nullptr, [this](const ExtRow& row, int lock) {
    importer_.Import(row, lock, std::time(nullptr));
  });
  restarted.SetSettings(settings_);
  restarted.LoadPosition(std::time(nullptr));
  EXPECT_EQ(restarted.last_index(), 8);
  restarted.PollOnce();
  restarted.PollOnce();
  EXPECT_EQ(Numbers().size(), 5u);
}

// With a lock setting of 0, Import leaves the lock unset and the column reads back empty, not as a
// time equal to the entry time.
TEST_F(ExtPollerTest, NoLockTimeLeavesTheLockEmpty) {
  settings_.lock = 0;
  poller_.SetSettings(settings_);
  AddOutside(1, "1", "C1", "A", "甲");
  poller_.PollOnce();
  poller_.PollOnce();
  const std::vector<Intake> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].lock.has_value());
}

TEST_F(ExtPollerTest, FailuresCloseTheConnectionAndPollingGoesOn) {
  // The outside database cannot be reached: nothing happens, nothing breaks.
  OutsideSettings down = settings_;
  down.connection = "Driver=" + env_.program_dir() + "no-such-driver.so;Database=x";
  poller_.SetSettings(down);
  EXPECT_EQ(poller_.PollOnce(), 0);
  EXPECT_FALSE(poller_.connected());
  const qms::Outcome refused = poller_.TestConnection();
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(refused.reason().empty());

  // It comes back; a failing query closes the connection, which opens again at the next poll.
  poller_.SetSettings(settings_);
  const qms::Outcome reached = poller_.TestConnection();
  EXPECT_TRUE(reached.ok()) << reached.reason();
  EXPECT_FALSE(poller_.connected());  // the test's connection is its own
  AddOutside(1, "1", "C1", "A", "甲");
  poller_.PollOnce();
  ASSERT_TRUE(poller_.connected());
  OutsideSettings broken = settings_;
  broken.query = "select WL_ID from no_such_table";
  poller_.SetSettings(broken);
  EXPECT_EQ(poller_.PollOnce(), 0);
  EXPECT_FALSE(poller_.connected());
  EXPECT_TRUE(Numbers().empty());

  // A result without the columns the query names imports nothing (no queue).
  OutsideSettings odd = settings_;
  odd.query = "select 1 as other -- WL_ID WL_QUEUE";
  poller_.SetSettings(odd);
  poller_.PollOnce();
  poller_.PollOnce();
  EXPECT_TRUE(Numbers().empty());

  poller_.SetSettings(settings_);
  poller_.PollOnce();
  poller_.PollOnce();
  EXPECT_EQ(Numbers(), std::vector<std::string>{"1"});
}

TEST_F(ExtPollerTest, ThreadPollsAtItsIntervalAndStops) {
  settings_.interval = 1;
  poller_.SetSettings(settings_);
  AddOutside(1, "1", "", "A", "甲");
  ASSERT_TRUE(poller_.Start());
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       Numbers().empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  poller_.Stop();
  EXPECT_FALSE(poller_.running());
  EXPECT_EQ(Numbers(), std::vector<std::string>{"1"});

  // Without a query or connection nothing starts.
  OutsideSettings empty = settings_;
  empty.query.clear();
  poller_.SetSettings(empty);
  EXPECT_FALSE(poller_.Start());
}

// With no database file set, the service feeds the server's own database of "Lib\db.ini", and its
// start purges the intake rows of earlier days there.
TEST(ExtImportStart, UsesTheServersDatabaseAndPurgesEarlierDays) {
  qms::testing::ProgramEnv env;
  env.dir().MakeDir("prog/lib");
  const std::string file = env.program_dir() + "server.db";
  env.dir().WriteFile(
      "prog/Lib/db.ini",
      "/Data Datasource /String Provider=SQLite;Data Source=%CurPath%server.db\r\n");
  const std::time_t now = std::time(nullptr);
  {
    CADODatabase db;
    ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + file));
    qms::stores::IntakeStore store(&db);
    ASSERT_TRUE(store.Add({"1", "", "A", "old", 0, now - 2 * 86400, {}}).ok());
    ASSERT_TRUE(store.Add({"2", "", "A", "today", 0, now, {}}).ok());
  }
  CExtImportApp app;
  std::string missing;
  ASSERT_TRUE(app.Init(&missing));
  EXPECT_EQ(missing, "");
  ExtRow row;
  row.id = "3";
  row.queue = "B";
  EXPECT_EQ(app.importer().Import(row, 0, now), CExtImporter::RowFate::kAdded);
  CADODatabase db;
  ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + file));
  CADORecordset rs(&db);
  ASSERT_TRUE(rs.Open("select c_number from client_pool_ext_add order by c_id"));
  std::vector<std::string> numbers;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string n;
    rs.GetFieldValue("c_number", n);
    numbers.push_back(n);
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"2", "3"}));
}

// Checks the mapping of PostgreSQL's own types: a numeric number, a timestamp and lower-case
// column names.
TEST(ExtPollerPostgres, RowsOfAPostgresDatabaseThroughOdbc) {
  qms::testing::ProgramEnv env;
  env.dir().MakeDir("prog/lib");
  qms::db::testing::TestDatabase his(CADODatabase::Engine::kPostgres, true, true);
  ASSERT_TRUE(his.error().empty()) << his.error();
  CADODatabase outside;
  ASSERT_TRUE(outside.Open(his.connection())) << outside.last_error().description();
  ASSERT_TRUE(
      outside.Execute("create table reg (seq integer, num numeric(8,1), card varchar(20), "
                      "dept varchar(10), patient varchar(40), booked timestamp)"));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(
        outside.Execute("insert into reg values (?, ?, ?, 'A', ?, now())",
                        {i, 1000.0 + i, "P" + std::to_string(i), "病人" + std::to_string(i)}));
  }
  CExtImporter importer(nullptr);
  std::string missing;
  ASSERT_TRUE(importer.Open(env.program_dir() + "q.db", &missing));
  std::vector<ExtRow> seen;
  // Keeps a copy of each row as mapped, because has_pre_time and pre_time cannot be seen in the
  // intake table.
  CExtDbPoller poller(nullptr, [&](const ExtRow& row, int lock) {
    seen.push_back(row);
    importer.Import(row, lock, std::time(nullptr));
  });
  OutsideSettings s;
  s.connection = his.connection();
  // PostgreSQL folds the aliases to lower case; they are matched without regard to case.
  s.query =
      "select seq as WL_INDEX, num as WL_ID, card as WL_CARD, dept as WL_QUEUE, patient as "
      "WL_NAME, booked as WL_PRE_TIME from reg where seq > %LastIndex% order by seq";
  poller.SetSettings(s);
  poller.PollOnce();
  ASSERT_TRUE(poller.connected());
  EXPECT_EQ(poller.PollOnce(), 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].id, "1001");  // numeric 1001.0
  EXPECT_EQ(seen[2].name, "病人3");
  EXPECT_TRUE(seen[2].has_pre_time);
  // The poller keeps the pre-time of the last row that had one, here the third.
  EXPECT_EQ(poller.pre_time(), seen[2].pre_time);
}

}  // namespace
