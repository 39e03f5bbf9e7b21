/*
 * Runs the same made-up visits through the day's figures twice: once handed straight to
 * ComputeDayStats, once written to a temporary SQLite file and read back by LoadDayStats. Both
 * tests take their rows from History(), so changing a row there shifts the expected numbers in
 * both. The first test also checks fragments of the JSON made from the result.
 */
#include "webhall/pages/day_stats.h"

#include <gtest/gtest.h>

#include <ctime>

#include "common/base/time_text.h"
#include "common/db/ado_database.h"
#include "common/testing/temp_dir.h"

namespace webhall {
namespace {

// A moment of December 2026.
std::time_t At(int day, int hour, int minute, int second = 0) {
  return qms::MakeLocalTime(2026, 12, day, hour, minute, second);
}

qms::stores::HistoryVisit Visit(const char* queue, const char* counter, std::time_t enter,
                                std::time_t call, std::time_t leave) {
  qms::stores::HistoryVisit v;
  v.queue_id = queue;
  v.counter_id = counter;
  v.enter = enter;
  v.call = call;
  v.leave = leave;
  return v;
}

// A fixed day: queue A with five visits (waits 1 to 5 minutes, services 2 to 10), queue B with
// one visit still waiting, "@Done" rows and the day before and after, which must not count.
std::vector<qms::stores::HistoryVisit> History() {
  std::vector<qms::stores::HistoryVisit> rows;
  for (int i = 0; i < 5; ++i) {
    // Entries fall at 8:00, 8:10, 8:20, 9:30 and 9:40, so hour 8 gets three and hour 9 two. W1
    // calls for i = 0, 2 and 4, W2 for 1 and 3.
    const std::time_t enter = At(14, 8 + (i < 3 ? 0 : 1), 10 * i);
    rows.push_back(Visit("A", i % 2 ? "W2" : "W1", enter, enter + 60 * (i + 1),
                         enter + 60 * (i + 1) + 120 * (i + 1)));
  }
  rows.push_back(Visit("B", "", At(14, 10, 0), 0, 0));                  // waiting
  rows.push_back(Visit("@Done", "W1", At(14, 9, 0), At(14, 9, 0), 0));  // finished visits
  rows.push_back(Visit("A", "W1", At(13, 23, 59), At(14, 0, 5), 0));    // the day before
  rows.push_back(Visit("A", "W1", At(15, 0, 0), At(15, 0, 1), 0));      // the day after
  // Entered at 11:00 but called at 10:00: the tests expect it as the sixth entry of A, with
  // neither a wait nor a call for W1 counted.
  rows.push_back(Visit("A", "W1", At(14, 11, 0), At(14, 10, 0), 0));    // a clock that went back
  return rows;
}

TEST(ComputeDayStats, EntriesPerHourSpreadsAndCallsOfOneDay) {
  // "@Done" is named here yet must not come out as a queue, while C and W3 have no visits and must
  // still be listed with zeros.
  const DayStats s = ComputeDayStats(
      History(), At(14, 0, 0), {{"@Done", "已完成"}, {"A", "内科"}, {"B", "外科"}, {"C", "检验科"}},
      {{"W1", "1号诊室"}, {"W2", "2号诊室"}, {"W3", "3号窗口"}});
  ASSERT_EQ(s.queues.size(), 3u);
  const QueueDay& a = s.queues[0];
  EXPECT_EQ(a.id, "A");
  EXPECT_EQ(a.name, "内科");
  EXPECT_EQ(a.entries, 6);
  EXPECT_EQ(a.hours[8], 3);
  EXPECT_EQ(a.hours[9], 2);
  EXPECT_EQ(a.hours[11], 1);
  EXPECT_EQ(a.wait.count, 5);
  EXPECT_EQ(a.wait.p50, 180);
  // The waits are 60, 120, 180, 240 and 300 seconds. The 90th percentile is expected to be a value
  // that occurred, 300, not an interpolated 276.
  EXPECT_EQ(a.wait.p90, 300);
  EXPECT_EQ(a.service.count, 5);
  EXPECT_EQ(a.service.p50, 360);
  EXPECT_EQ(a.service.p90, 600);
  EXPECT_EQ(s.queues[1].entries, 1);
  EXPECT_EQ(s.queues[1].wait.count, 0);
  EXPECT_EQ(s.queues[2].entries, 0);
  ASSERT_EQ(s.calls.size(), 3u);
  EXPECT_EQ(s.calls[0], (std::pair<std::string, int>{"W1", 3}));
  EXPECT_EQ(s.calls[1], (std::pair<std::string, int>{"W2", 2}));
  EXPECT_EQ(s.calls[2], (std::pair<std::string, int>{"W3", 0}));
  const std::string json = DayStatsJson(s);
  EXPECT_NE(json.find(R"("wait":{"n":5,"p50":180,"p90":300})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"({"id":"W1","name":"1号诊室","calls":3})"), std::string::npos) << json;
}

TEST(LoadDayStats, ReadsTheVisitHistoryThroughTheAccessLayer) {
  qms::testing::TempDir dir;
  const std::string file = dir.path() + "queue.db";
  {
    // The scope closes the writing connection before the read-only one opens the same file.
    CADODatabase db;
    ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + file));
    for (const qms::stores::HistoryVisit& r : History()) {
      // A zero time means "has not happened" and is passed as a default CDbTime, not as the first
      // second of 1970.
      auto t = [](std::time_t v) { return v ? CDbTime(v) : CDbTime(); };
      ASSERT_TRUE(db.Execute(
          "insert into node_msg (node_queue_id, node_client_id, node_wnd_id, node_time_enter, "
          "node_time_call, node_time_leave) values (?, 1, ?, ?, ?, ?)",
          {r.queue_id, r.counter_id, t(r.enter), t(r.call), t(r.leave)}));
    }
  }
  CADODatabase ro;
  ASSERT_TRUE(ro.Open("Provider=SQLite;Data Source=" + file + ";Mode=Read"));
  DayStats s;
  ASSERT_TRUE(LoadDayStats(ro, "2026-12-14", s));
  EXPECT_EQ(s.date, "2026-12-14");
  ASSERT_FALSE(s.queues.empty());
  const QueueDay* a = nullptr;
  for (const QueueDay& q : s.queues) {
    if (q.id == "A") a = &q;
  }
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->entries, 6);
  EXPECT_EQ(a->wait.p90, 300);
  EXPECT_EQ(a->service.p50, 360);
  DayStats empty;
  // A day without visits still loads, with no entries in any queue; only a date that does not
  // exist, such as month 13, makes the load fail.
  ASSERT_TRUE(LoadDayStats(ro, "2026-12-20", empty));
  for (const QueueDay& q : empty.queues) EXPECT_EQ(q.entries, 0);
  EXPECT_FALSE(LoadDayStats(ro, "2026-13-01", empty));
}

}  // namespace
}  // namespace webhall
