// The stores on both engines: single-column writes leave the other columns alone, the number
// counters of a queue and of the hall, the logged-in staff of a counter, the visit history, and a
// failed statement's status with the engine's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/config_store.h"
#include "common/stores/node_store.h"
#include "common/stores/queue_order_store.h"

namespace {

using Engine = CADODatabase::Engine;
using qms::stores::ClientPoolStore;
using qms::stores::ConfigStore;
using qms::stores::NodeStore;
using qms::stores::NumberCounter;
using qms::stores::QueueOrderStore;

// Each test gets its own fixture object, so it starts from the seed rows that SetUp writes and can
// change or drop tables as it needs.
class StoresTest : public ::testing::TestWithParam<Engine> {
 protected:
  // The stores already exist when this runs but hold only a pointer to db_, so the connection has
  // to be open before a test body uses them. After a fatal failure here, gtest skips the test
  // body.
  void SetUp() override {
    ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
    ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
    // The three numbers differ within each queue, so a test that reads the wrong column fails. The
    // next numbers, 7 and 3, also differ from the first numbers, 5 and 1, which makes a restart
    // visible.
    Exec(
        "insert into category_msg (queue_id, queue_name_show, queue_first_client_id, "
        "queue_last_client_id, queue_next_client_id, queue_pre_fix_id) values "
        "('A', '内科', 5, 9, 7, 'A'), ('B', '外科', 1, 0, 3, 'B')");
    Exec("insert into counter_msg (window_id, window_name_show) values ('W1', '1号窗口')");
    Exec("insert into staffer_msg (work_id, work_name) values ('1001', '张医生')");
  }

  // Returns void because ASSERT_TRUE needs that. A failure is recorded and leaves this helper
  // only; the calling test body goes on.
  void Exec(const std::string& sql, const std::vector<CDbValue>& params = {}) {
    ASSERT_TRUE(db_.Execute(sql, params)) << sql << ": " << db_.last_error().description();
  }

  // A client with a tip and a route.
  static CQClient SampleClient() {
    CQClient c;
    c.number = "A007";
    c.name = "李四";
    c.queue_id = "A";
    c.tip_content = "请到二楼";
    c.tip_index = 2;
    c.will_pass = "A;B";
    c.time_enter = std::time(nullptr);
    // 1000.5 has an exact binary form in float and in double, so the key can make the round trip
    // through the database and still compare equal.
    c.key = 1000.5f;
    return c;
  }

  // SampleClient's row added; its c_id.
  int AddClient() {
    std::unique_ptr<CQClient> stored = clients_.Insert(SampleClient(), 300);
    // No real id is -1, so callers check for a failed insert with ASSERT_GT(id, 0).
    return stored != nullptr ? stored->id : -1;
  }

  // Reads one column as text, whatever its type. A failed statement and a missing row both give an
  // empty string, so a comparison with a non-empty expected value fails in either case.
  std::string Text(const std::string& sql, const char* column, int id) {
    CADORecordset rs(&db_);
    std::string value;
    if (rs.Open(sql, {id}) && !rs.IsEOF()) rs.GetFieldValue(column, value);
    return value;
  }

  // The order of these members matters: the stores take the address of db_, and destruction runs
  // backwards, so the stores go first, then the connection, then the test database under it.
  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
  ClientPoolStore clients_{&db_, nullptr};
  ConfigStore config_{&db_, nullptr};
  NodeStore nodes_{&db_};
  QueueOrderStore order_{&db_, nullptr};
};

// "Not finished" is read as the two ranges of queue ids on either side of "@Done": ids that sort
// just before and just after it count, "@Done" itself and rows in no queue do not.
TEST_P(StoresTest, QueueCountsLeaveOutFinishedVisits) {
  // Two rows in "@A", one in "@E", three in "@Done" and two in "A", one of which is being served
  // by 1001.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"@A", ""},    {"@A", ""},    {"@E", ""}, {"@Done", ""},
      {"@Done", ""}, {"@Done", ""}, {"A", ""},  {"A", "1001"}};
  for (const auto& [queue, staffer] : rows) {
    Exec("insert into client_pool (c_queue_id, c_cur_staffer, c_float) values (?, ?, 1000)",
         {std::string(queue), std::string(staffer)});
  }
  // The ninth row counts in CountAll only, which is why that expects 9 while unfinished (5) and
  // done (3) add up to 8.
  Exec("insert into client_pool (c_number) values ('X001')");  // in no queue

  std::map<std::string, int, std::less<>> counts;
  ASSERT_TRUE(order_.CountPerWorkingQueue(counts).ok());
  const std::map<std::string, int, std::less<>> expected = {{"@A", 2}, {"@E", 1}, {"A", 2}};
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(order_.CountUnfinished(), 5);
  EXPECT_EQ(order_.CountAll(), 9);
  EXPECT_EQ(order_.CountDone(), 3);
  EXPECT_EQ(order_.CountFinished(), 3);
  EXPECT_EQ(order_.CountIn("A"), 2);
  EXPECT_EQ(order_.CountWaitingIn("A"), 1);
  // The two "@A" rows, the "@E" row and the one row of "A" without a staff member: 4 of the 5
  // unfinished visits.
  EXPECT_EQ(order_.CountWaitingAnywhere(), 4);

  // Ahead of a finished visit: the keyed "@Done" rows below its key, never the unkeyed ones.
  Exec("insert into client_pool (c_queue_id) values ('@Done')");
  EXPECT_EQ(order_.CountDone(), 4);
  // Below is strict: the three finished rows have key 1000, so a key of 1000.0 has none ahead and
  // 1000.5 has all three. At 5000.0 it is still 3, not 4, because the row just added has no key.
  for (const auto& [key, ahead] : {std::pair{999.0, 0}, {1000.0, 0}, {1000.5, 3}, {5000.0, 3}}) {
    EXPECT_EQ(order_.CountDoneBelow(key), ahead) << key;
  }
}

// The waiting line: nobody serves the client, by key; the head is its first rows only, and a
// visitor that has what it wants ends the walk.
TEST_P(StoresTest, WaitingLineHeadAndWholeLine) {
  // Four rows more than the head holds, so the head and the whole line give different counts.
  const int waiting = QueueOrderStore::kWaitingHeadRows + 4;
  // Inserted from the highest key down, so the order of insertion is the reverse of the expected
  // order and only sorting by key can pass.
  for (int k = waiting; k >= 1; --k) {
    Exec(
        "insert into client_pool (c_number, c_queue_id, c_float, c_cur_staffer) values (?, 'W', "
        "?, '')",
        {"W" + std::to_string(k), static_cast<double>(k)});
  }
  // Key 0.5 would put this client ahead of W1, so it would show up at once if clients being served
  // were not left out.
  Exec(
      "insert into client_pool (c_number, c_queue_id, c_float, c_cur_staffer) values ('S', 'W', "
      "0.5, '1001')");

  struct Case {
    bool head_only;
    int stop_after;  // 0: never
    int rows;
  };
  const Case cases[] = {
      {true, 0, QueueOrderStore::kWaitingHeadRows}, {false, 0, waiting}, {false, 3, 3}};
  for (const Case& c : cases) {
    std::vector<std::string> numbers;
    int rows = 0;
    const CDbStatus s = order_.VisitWaiting(
        "W", c.head_only,
        [&](std::unique_ptr<CQClient> client, int position) {
          // Checked before the push, so positions count from 0 without gaps.
          EXPECT_EQ(position, static_cast<int>(numbers.size()));
          // A null client is noted as "?", which fails the comparison with the expected numbers
          // below instead of crashing here.
          numbers.push_back(client != nullptr ? client->number : "?");
          // True asks for the next row. With stop_after 3 the third call returns false, and the
          // expected row count of 3 includes the row that ended the walk.
          return c.stop_after == 0 || static_cast<int>(numbers.size()) < c.stop_after;
        },
        &rows, nullptr);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(rows, c.rows) << c.head_only << " " << c.stop_after;
    // Fatal, because the loop below indexes numbers up to c.rows.
    ASSERT_EQ(static_cast<int>(numbers.size()), c.rows);
    for (int i = 0; i < c.rows; ++i) EXPECT_EQ(numbers[i], "W" + std::to_string(i + 1));
  }
}

TEST_P(StoresTest, AnAddedClientIsGivenBackAsStored) {
  std::unique_ptr<CQClient> stored = clients_.Insert(SampleClient(), 300);
  ASSERT_NE(stored, nullptr);
  std::unique_ptr<CQClient> read = clients_.Load(stored->id);
  ASSERT_NE(read, nullptr);
  // Both copies are held against the literal values first; comparing them only with each other
  // would miss a fault that they share.
  for (const CQClient* c : {stored.get(), read.get()}) {
    EXPECT_EQ(c->number, "A007");
    EXPECT_EQ(c->name, "李四");
    EXPECT_EQ(c->tip_content, "请到二楼");
  }
  EXPECT_EQ(stored->id, read->id);
  EXPECT_EQ(stored->queue_id, read->queue_id);
  EXPECT_EQ(stored->cur_staffer, read->cur_staffer);
  EXPECT_EQ(stored->state, read->state);
  EXPECT_EQ(stored->key, read->key);
  EXPECT_EQ(stored->time_enter, read->time_enter);
  EXPECT_EQ(stored->time_lock, read->time_lock);
  EXPECT_EQ(stored->tip_index, read->tip_index);
  EXPECT_EQ(stored->will_pass, read->will_pass);
  EXPECT_EQ(stored->passed, read->passed);
  // A second one gets a new id.
  std::unique_ptr<CQClient> next = clients_.Insert(SampleClient(), 300);
  ASSERT_NE(next, nullptr);
  EXPECT_GT(next->id, stored->id);
}

TEST_P(StoresTest, ClientChangesWriteOnlyTheirColumns) {
  const int id = AddClient();
  ASSERT_GT(id, 0);
  // Taken before the next write, so this copy goes on holding the old tip text while the row moves
  // on.
  std::unique_ptr<CQClient> stale = clients_.Load(id);
  ASSERT_NE(stale, nullptr);
  EXPECT_EQ(stale->tip_content, "请到二楼");

  // A newer write, then changes made from the older copy: the newer text stays.
  ASSERT_TRUE(clients_.SetFollowUpTip(id, "请到三楼", std::time(nullptr) + 60).ok());
  // Changes only the copy in memory. SetPassed then sends just the passed list, so the stale tip
  // in the same object never reaches the row.
  stale->AddPassed("A");
  ASSERT_TRUE(clients_.SetPassed(id, stale->passed).ok());
  ASSERT_TRUE(clients_.SetHardNo(id, "H9").ok());
  ASSERT_TRUE(clients_.SetIdentity(id, "A008", "王五", "C1", CQClient::kPriority).ok());
  ASSERT_TRUE(clients_.SetServedBy(id, "1001").ok());

  std::unique_ptr<CQClient> now = clients_.Load(id);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->tip_content, "请到三楼");
  // Not touched by any of the changes above, so it still has the value from SampleClient, as do
  // will_pass and the key.
  EXPECT_EQ(now->tip_index, 2);
  EXPECT_EQ(now->passed, "A;");
  EXPECT_EQ(now->will_pass, "A;B");
  EXPECT_EQ(now->hard_no, "H9");
  EXPECT_EQ(now->number, "A008");
  EXPECT_EQ(now->name, "王五");
  EXPECT_TRUE(now->IsPriority());
  EXPECT_EQ(now->cur_staffer, "1001");
  EXPECT_FLOAT_EQ(now->key, 1000.5f);
  // Each lookup goes by a value that one of the setters above has just written.
  EXPECT_EQ(clients_.LoadByCard("C1")->id, id);
  EXPECT_EQ(clients_.LoadByHardNo("H9")->id, id);
  EXPECT_EQ(clients_.LoadServedBy("1001")->id, id);

  // A lock set and cleared again is stored as null, so that "is not null" means "set".
  ASSERT_TRUE(clients_.SetTimeLock(id, std::time(nullptr) + 600).ok());
  EXPECT_TRUE(clients_.Load(id)->IsLocked());
  ASSERT_TRUE(clients_.SetTimeLock(id, CQClient::NoTime()).ok());
  CADORecordset locked(&db_);
  ASSERT_TRUE(locked.Open("select c_id from client_pool where c_time_lock is not null"));
  EXPECT_TRUE(locked.IsEOF());

  // Moving to another queue starts a new wait with that queue's expected time.
  ASSERT_TRUE(clients_.MoveToQueue(id, "B", 2000.0, std::time(nullptr), 120).ok());
  now = clients_.Load(id);
  EXPECT_EQ(now->queue_id, "B");
  // The move also takes the client away from 1001, set by SetServedBy earlier.
  EXPECT_EQ(now->cur_staffer, "");
  EXPECT_EQ(Text("select c_time_doing from client_pool where c_id=?", "c_time_doing", id), "120");
  ASSERT_TRUE(clients_.Delete(id).ok());
  EXPECT_EQ(clients_.Load(id), nullptr);
}

TEST_P(StoresTest, NumberCountersOfQueuesAndHall) {
  NumberCounter counter;
  bool found = false;
  // The status tells whether the statement ran and found whether there was a row: the unknown
  // queue "nope" further down gives an ok status with found false.
  ASSERT_TRUE(config_.ReadNumberCounter("A", counter, found).ok());
  ASSERT_TRUE(found);
  EXPECT_EQ(counter.prefix, "A");
  EXPECT_EQ(counter.first, 5);
  EXPECT_EQ(counter.last, 9);
  EXPECT_EQ(counter.next, 7);
  ASSERT_TRUE(config_.SetNextNumber("A", 8).ok());
  ASSERT_TRUE(config_.SetNextNumber("", 42).ok());
  ASSERT_TRUE(config_.ReadNumberCounter("A", counter, found).ok());
  EXPECT_EQ(counter.next, 8);
  ASSERT_TRUE(config_.ReadNumberCounter("", counter, found).ok());
  ASSERT_TRUE(found);
  EXPECT_EQ(counter.next, 42);
  ASSERT_TRUE(config_.ReadNumberCounter("nope", counter, found).ok());
  EXPECT_FALSE(found);

  // A fresh day: each queue from its first number, the hall from 1.
  ASSERT_TRUE(config_.RestartNumbers().ok());
  ASSERT_TRUE(config_.ReadNumberCounter("A", counter, found).ok());
  // Back from 8 to the queue's first number, 5, not to 1; queue B goes from 3 to its own first
  // number, 1.
  EXPECT_EQ(counter.next, 5);
  ASSERT_TRUE(config_.ReadNumberCounter("B", counter, found).ok());
  EXPECT_EQ(counter.next, 1);
  ASSERT_TRUE(config_.ReadNumberCounter("", counter, found).ok());
  EXPECT_EQ(counter.next, 1);
}

TEST_P(StoresTest, ConfigurationRecordsAndCounterStaff) {
  qms::stores::Loaded<CCategory> queue = config_.LoadQueue("A");
  ASSERT_TRUE(queue.status.ok());
  ASSERT_TRUE(queue.found);
  ASSERT_NE(queue.record, nullptr);
  EXPECT_EQ(queue.record->name_show, "内科");
  // A missing record is not an error: the status is ok, found is false and the record is null.
  qms::stores::Loaded<CStaffer> missing = config_.LoadStaffer("9999");
  EXPECT_TRUE(missing.status.ok());
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.record, nullptr);

  ASSERT_TRUE(config_.SetCounterStaffer("W1", "1001").ok());
  EXPECT_EQ(config_.LoadCounter("W1").record->cur_staffer, "1001");
  std::vector<std::unique_ptr<CCounter>> counters;
  ASSERT_TRUE(config_.LoadCounters(counters).ok());
  ASSERT_EQ(counters.size(), 1u);
  EXPECT_EQ(counters[0]->cur_staffer, "1001");
  ASSERT_TRUE(config_.ClearCounterStaffer("W1").ok());
  EXPECT_EQ(config_.LoadCounter("W1").record->cur_staffer, "");

  std::vector<std::string> ids;
  ASSERT_TRUE(config_.LoadQueueIds(ids).ok());
  // Searched for rather than compared as a list, so the test does not depend on the order of the
  // ids or on further queues.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "A"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "B"), ids.end());
  // Queue B now lists A among its attached queues, so asking who attaches A has to give B alone.
  Exec(
      "update category_msg set queue_attach_queues='<CategoryAttach><Category><id>A</id>"
      "</Category></CategoryAttach>' where queue_id='B'");
  std::vector<std::unique_ptr<CCategory>> attaching;
  ASSERT_TRUE(config_.LoadQueuesAttaching("A", attaching).ok());
  ASSERT_EQ(attaching.size(), 1u);
  EXPECT_EQ(attaching[0]->id, "B");
}

TEST_P(StoresTest, VisitHistoryRows) {
  const int id = AddClient();
  ASSERT_GT(id, 0);
  std::unique_ptr<CQClient> client = clients_.Load(id);
  // Enter, call and leave get times 10 seconds apart, so a swapped column shows.
  const std::time_t t0 = std::time(nullptr) - 100;
  ASSERT_TRUE(nodes_.Enter(*client, "A", t0).ok());
  ASSERT_TRUE(nodes_.Call(id, "A", "1001", "W1", t0 + 10).ok());
  ASSERT_TRUE(nodes_.Leave(id, "A", t0 + 20).ok());
  // A new store on the same connection, so the history cannot come from anything kept in nodes_.
  ASSERT_TRUE(NodeStore(&db_).LoadHistory(*client).ok());
  // One record after three writes: Call and Leave fill in the row that Enter made.
  ASSERT_EQ(client->history.size(), 1u);
  EXPECT_EQ(client->history[0].queue_id, "A");
  EXPECT_EQ(client->history[0].enter, t0);
  EXPECT_EQ(client->history[0].call, t0 + 10);
  EXPECT_EQ(client->history[0].leave, t0 + 20);
  EXPECT_EQ(client->history[0].wnd, "W1");
  EXPECT_EQ(client->history[0].staffer, "1001");
}

TEST_P(StoresTest, FailedStatementGivesTheEnginesMessage) {
  // With the table gone, both statements below fail on either engine.
  Exec("drop table node_msg");
  CQClient client;
  const CDbStatus entered = nodes_.Enter(client, "A", std::time(nullptr));
  EXPECT_FALSE(entered.ok());
  // The engines word the error differently, but both name the table, so only that is looked for.
  EXPECT_NE(entered.message().find("node_msg"), std::string::npos) << entered.message();
  const CDbStatus left = nodes_.Leave(1, "A", std::time(nullptr));
  EXPECT_FALSE(left.ok());
  EXPECT_NE(left.message().find("node_msg"), std::string::npos) << left.message();
}

INSTANTIATE_TEST_SUITE_P(Engines, StoresTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           // Becomes the last part of the test's name, where gtest allows only
                           // letters, digits and underscores.
                           return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
