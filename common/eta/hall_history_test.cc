// HallHistory on small fixed days: today's services and the past days' means, the last hour's
// entries, and the counters' usual first call, last call and break.
#include "common/eta/hall_history.h"

#include <gtest/gtest.h>

#include "common/base/time_text.h"

namespace {

using qms::eta::HallHistory;
using qms::eta::ServiceFigures;

const std::time_t kToday = qms::MakeLocalTime(2027, 3, 10);
const std::time_t kYesterday = qms::MakeLocalTime(2027, 3, 9);
const std::time_t kBefore = qms::MakeLocalTime(2027, 3, 8);

std::time_t At(std::time_t day, int hour, int minute) {
  return day + hour * 3600 + minute * 60;
}

TEST(HallHistoryTest, TodaysServicesAndPastMeansPerQueue) {
  HallHistory h(At(kToday, 10, 0));
  h.SetConfigured("A", 300);
  h.SetConfigured("B", 300);
  // Past days: A took 200 s and 400 s, B nothing; today A took 100 s once.
  h.Add({"A", "W1", At(kBefore, 9, 0), At(kBefore, 9, 5), At(kBefore, 9, 5) + 200});
  h.Add({"A", "W1", At(kYesterday, 9, 0), At(kYesterday, 9, 5), At(kYesterday, 9, 5) + 400});
  h.Add({"A", "W1", At(kToday, 9, 0), At(kToday, 9, 5), At(kToday, 9, 5) + 100});
  // A visit not yet called or not yet left is no service.
  h.Add({"A", "W1", At(kToday, 9, 10), At(kToday, 9, 20), 0});
  h.Add({"B", "", At(kToday, 9, 30), 0, 0});
  const ServiceFigures& f = h.Figures();
  EXPECT_EQ(f.TodayCount("A"), 1);
  constexpr int n = ServiceFigures::kTrustedToday;
  EXPECT_DOUBLE_EQ(f.ExpectedSeconds("A"), (100 + 300.0 * (n - 1)) / n);  // past mean 300
  EXPECT_DOUBLE_EQ(f.ExpectedSeconds("B"), 300);                          // configured
  EXPECT_DOUBLE_EQ(f.TodayMeanSeconds(), 100);
}

TEST(HallHistoryTest, InflowsCountTheLastHourOfEntries) {
  HallHistory h(At(kToday, 10, 0));
  for (int m : {5, 20, 40, 59}) h.AddEntry("A", At(kToday, 9, m));
  h.AddEntry("A", At(kToday, 8, 59));      // more than an hour ago
  h.AddEntry("A", At(kToday, 10, 1));      // after now
  h.AddEntry("B", At(kYesterday, 9, 30));  // another day
  h.AddEntry("B", At(kToday, 9, 30));
  const std::vector<qms::eta::QueueInflow> in = h.Inflows();
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].queue_id, "A");
  EXPECT_DOUBLE_EQ(in[0].per_hour, 4);
  EXPECT_EQ(in[1].queue_id, "B");
  EXPECT_DOUBLE_EQ(in[1].per_hour, 1);
}

// W1 began at 8:00, 8:10 and 8:20 on three past days (usual: 8:10), worked until 16:00 with a
// 20-minute break each day.
void AddPastDays(HallHistory& h) {
  int first = 0;
  for (std::time_t day : {qms::MakeLocalTime(2027, 3, 7), kBefore, kYesterday}) {
    h.AddService("A", "W1", At(day, 8, first), At(day, 8, first + 5));
    h.AddService("A", "W1", At(day, 8, first + 25), At(day, 8, first + 30));  // after a break
    h.AddService("A", "W1", At(day, 15, 55), At(day, 16, 0));
    first += 10;
  }
}

TEST(HallHistoryTest, CounterOpensAtItsUsualTimeOrAfterAUsualBreak) {
  {
    HallHistory h(At(kToday, 7, 50));
    AddPastDays(h);
    EXPECT_EQ(h.ExpectedOpening("W1", 0), At(kToday, 8, 10));
    EXPECT_EQ(h.ExpectedOpening("W9", 0), 0);  // no habit known
  }
  {
    HallHistory h(At(kToday, 8, 30));  // late: soon
    AddPastDays(h);
    EXPECT_EQ(h.ExpectedOpening("W1", 0), At(kToday, 8, 31));
  }
  {
    HallHistory h(At(kToday, 9, 30));  // more than an hour late: not coming
    AddPastDays(h);
    EXPECT_EQ(h.ExpectedOpening("W1", 0), 0);
  }
  {
    HallHistory h(At(kToday, 11, 5));  // on a break since 11:00: back 20 minutes after
    AddPastDays(h);
    EXPECT_EQ(h.ExpectedOpening("W1", At(kToday, 11, 0)), At(kToday, 11, 20));
  }
  {
    HallHistory h(At(kToday, 16, 5));  // gone after its usual last call
    AddPastDays(h);
    EXPECT_EQ(h.ExpectedOpening("W1", At(kToday, 16, 0)), 0);
  }
}

}  // namespace
