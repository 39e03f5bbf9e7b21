// The visit history as the figures read it, on both engines: the span of a day's visits and
// ratings, the "no time" marker read as no time, the first visit after a moment, and the names in
// the order of their ids.
#include "common/stores/visit_history_store.h"

#include <gtest/gtest.h>

#include "common/base/time_text.h"
#include "common/stores/engine_test_fixture.h"

namespace {

using Engine = CADODatabase::Engine;
using qms::stores::HistoryVisit;
using qms::stores::VisitHistoryStore;
using qms::stores::VisitRating;

// Rows go in through Exec and come back through store_, both on the fixture's db_, so a test
// states what the tables hold and checks what the store makes of it.
class VisitHistoryStoreTest : public qms::stores::testing::EngineTest {
 protected:
  // A visit row; `call` and `leave` 0 leave the column empty.
  void AddVisit(const char* queue, int client, const char* counter, const char* staffer,
                std::time_t enter, std::time_t call, std::time_t leave) {
    // Only `call` and `leave` turn 0 into an empty value; `enter` is written as given, so a test
    // can store the marker itself as an entry time.
    Exec(
        "insert into node_msg (node_queue_id, node_client_id, node_wnd_id, node_operator, "
        "node_time_enter, node_time_call, node_time_leave) values (?, ?, ?, ?, ?, ?, ?)",
        {queue, client, counter, staffer, CDbTime(enter),
         call ? CDbValue(CDbTime(call)) : CDbValue(),
         leave ? CDbValue(CDbTime(leave)) : CDbValue()});
  }
  // The visit is entered 600 s before its rating, which puts the two on different sides of
  // midnight for ratings near it. The client and the queue are fixed, as the rating checks don't
  // look at them.
  void AddRating(const char* counter, const char* staffer, const char* value, std::time_t when) {
    Exec(
        "insert into node_msg (node_queue_id, node_client_id, node_wnd_id, node_operator, "
        "node_time_enter, node_eva_value, node_time_eva) values ('A', 99, ?, ?, ?, ?, ?)",
        {counter, staffer, CDbTime(when - 600), value, CDbTime(when)});
  }

  // Both are local midnights and bound a half-open span: a row at day_ + 0 would belong to it, one
  // at exactly next_day_ does not.
  const std::time_t day_ = qms::MakeLocalTime(2026, 12, 14);
  const std::time_t next_day_ = qms::MakeLocalTime(2026, 12, 15);
  const std::time_t no_time_ = qms::MakeLocalTime(1977, 7, 7, 7, 7, 7);
  // The base class is constructed before this member, so db_ already exists when its address is
  // taken.
  VisitHistoryStore store_{&db_};
};

TEST_P(VisitHistoryStoreTest, VisitsOfASpanWithTheNoTimeMarkerReadAsNoTime) {
  AddVisit("A", 1, "W1", "1001", day_ + 3600, day_ + 3700, day_ + 3900);
  AddVisit("B", 2, "", "", day_ + 7200, no_time_, 0);           // waiting; the marker as call time
  // The entry is one second too early while the call lies inside the span, so this row stays out
  // only if the entry time decides.
  AddVisit("A", 3, "W1", "1001", day_ - 1, day_ + 10, 0);       // the day before
  // Entered at the very second the span ends, which checks that the end is exclusive.
  AddVisit("A", 4, "W2", "1002", next_day_, next_day_ + 5, 0);  // the day after
  std::vector<HistoryVisit> visits;
  ASSERT_TRUE(store_.LoadVisits(day_, next_day_, &visits).ok());
  ASSERT_EQ(visits.size(), 2u);
  // The checks below go by index, so the rows are sorted here and the test does not depend on the
  // order in which the store returns them.
  std::sort(visits.begin(), visits.end(),
            [](const HistoryVisit& a, const HistoryVisit& b) { return a.client_id < b.client_id; });
  EXPECT_EQ(visits[0].queue_id, "A");
  EXPECT_EQ(visits[0].counter_id, "W1");
  EXPECT_EQ(visits[0].staffer_id, "1001");
  EXPECT_EQ(visits[0].enter, day_ + 3600);
  EXPECT_EQ(visits[0].call, day_ + 3700);
  EXPECT_EQ(visits[0].leave, day_ + 3900);
  EXPECT_EQ(visits[1].client_id, 2);
  // The stored marker and the empty leave column must come out alike, as 0.
  EXPECT_EQ(visits[1].call, 0);
  EXPECT_EQ(visits[1].leave, 0);
}

TEST_P(VisitHistoryStoreTest, RatingsOfASpanByTheirTime) {
  // Entered at day_ - 500, the day before, yet expected in the result: a rating belongs to the day
  // it was given, not to the day of the visit.
  AddRating("W1", "1001", "4", day_ + 100);
  AddRating("W2", "1002", "x", day_ + 200);  // not a digit
  // The reverse case: entered at next_day_ - 599, inside the span, but rated one second after its
  // end, so it must be missing.
  AddRating("W1", "1001", "5", next_day_ + 1);
  AddVisit("A", 5, "W1", "1001", day_ + 50, day_ + 60, day_ + 70);  // not rated
  std::vector<VisitRating> ratings;
  ASSERT_TRUE(store_.LoadRatings(day_, next_day_, &ratings).ok());
  ASSERT_EQ(ratings.size(), 2u);
  std::sort(ratings.begin(), ratings.end(),
            [](const VisitRating& a, const VisitRating& b) { return a.counter_id < b.counter_id; });
  EXPECT_EQ(ratings[0].counter_id, "W1");
  EXPECT_EQ(ratings[0].staffer_id, "1001");
  EXPECT_EQ(ratings[0].score, 4);
  // The rating "x" keeps its row and gets the score 0; it is not dropped and does not fail the
  // load.
  EXPECT_EQ(ratings[1].score, 0);
}

TEST_P(VisitHistoryStoreTest, FirstEnteredLeavesOutTheNoTimeMarkerAndTheSpanEnd) {
  // Starts at -1 so that the 0 expected below can only have been written by the store.
  std::time_t first = -1;
  ASSERT_TRUE(store_.FirstEntered(qms::stores::kNoTimeBefore, next_day_, &first).ok());
  EXPECT_EQ(first, 0);  // no history
  AddVisit("A", 1, "", "", no_time_, 0, 0);
  AddVisit("A", 2, "", "", next_day_ + 10, 0, 0);
  // The earliest real entry is inserted after a later one, so taking the first row stored would
  // give a wrong answer.
  AddVisit("A", 3, "", "", day_ + 500, 0, 0);
  AddVisit("A", 4, "", "", day_ + 900, 0, 0);
  ASSERT_TRUE(store_.FirstEntered(qms::stores::kNoTimeBefore, next_day_, &first).ok());
  EXPECT_EQ(first, day_ + 500);
  // One second past the entry at day_ + 500, which leaves day_ + 900 as the next one.
  ASSERT_TRUE(store_.FirstEntered(day_ + 501, next_day_, &first).ok());
  EXPECT_EQ(first, day_ + 900);
  // Just the entry at next_day_ + 10 follows this moment, and it is beyond the end. `first` still
  // holds day_ + 900, so the store has to reset it to 0.
  ASSERT_TRUE(store_.FirstEntered(day_ + 901, next_day_, &first).ok());
  EXPECT_EQ(first, 0);
}

TEST_P(VisitHistoryStoreTest, NamesInTheOrderOfTheirIds) {
  // The rows of all three tables are inserted in descending id order, so the expected ascending
  // lists can't come from insertion order.
  Exec("insert into category_msg (queue_id, queue_name_show) values ('B', '外科'), ('A', '内科')");
  Exec("insert into counter_msg (window_id, window_name_show) values ('W2', '2号'), ('W1', '1号')");
  Exec(
      "insert into staffer_msg (work_id, work_name) values ('1002', '李医生'), ('1001', '张医生')");
  // The three loads share one signature, so pointers to them sit in a table and one loop calls
  // them through store_.
  const struct {
    CDbStatus (VisitHistoryStore::*load)(qms::stores::NameList*) const;
    qms::stores::NameList expected;
  } cases[] = {
      {&VisitHistoryStore::QueueNames,
       {{"@Done", "已完成"}, {"A", "内科"}, {"B", "外科"}}},  // a new database has "@Done"
      {&VisitHistoryStore::CounterNames, {{"W1", "1号"}, {"W2", "2号"}}},
      {&VisitHistoryStore::StafferNames, {{"1001", "张医生"}, {"1002", "李医生"}}},
  };
  for (const auto& c : cases) {
    qms::stores::NameList names;
    ASSERT_TRUE((store_.*c.load)(&names).ok());
    EXPECT_EQ(names, c.expected);
  }
}

TEST_P(VisitHistoryStoreTest, AFailedStatementIsReported) {
  // Without the table the statements themselves fail. That must differ from an empty history, for
  // which FirstEntered succeeds and gives 0.
  Exec("drop table node_msg");
  std::vector<HistoryVisit> visits;
  std::vector<VisitRating> ratings;
  std::time_t first = 0;
  EXPECT_FALSE(store_.LoadVisits(day_, next_day_, &visits).ok());
  EXPECT_FALSE(store_.LoadRatings(day_, next_day_, &ratings).ok());
  EXPECT_FALSE(store_.FirstEntered(day_, next_day_, &first).ok());
}

INSTANTIATE_TEST_SUITE_P(Engines, VisitHistoryStoreTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qms::stores::testing::EngineName);

}  // namespace
