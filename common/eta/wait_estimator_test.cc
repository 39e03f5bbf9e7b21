// The wait estimate on small fixed halls: services from today's figures or the past days', the
// counters' priorities and shared queues, locks and reservations, and the text a visitor reads.
#include <gtest/gtest.h>

#include "common/eta/service_figures.h"
#include "common/eta/wait_estimator.h"

namespace {

using qms::eta::EtaText;
using qms::eta::HallNow;
using qms::eta::OpenCounter;
using qms::eta::ServiceFigures;
using qms::eta::WaitEstimate;
using qms::eta::WaitEstimator;
using qms::eta::WaitingClient;

constexpr std::time_t kNow = 1'800'000'000;

// A day on which every service of a queue took the same time, often enough to be trusted.
ServiceFigures Figures(std::initializer_list<std::pair<const char*, double>> seconds) {
  ServiceFigures f;
  for (const auto& [queue, s] : seconds) {
    for (int i = 0; i < ServiceFigures::kTrustedToday; ++i) f.AddToday(queue, s);
  }
  return f;
}

WaitingClient Waiting(int id, const char* queue, int entered_ago, double key) {
  return {id, queue, kNow - entered_ago, key, 0, {}};
}

std::vector<double> Seconds(const std::vector<WaitEstimate>& estimates) {
  std::vector<double> out;
  for (const WaitEstimate& e : estimates) out.push_back(e.known ? e.seconds : -1);
  return out;
}

TEST(ServiceFiguresTest, TodayCountsFullyOnceTrustedAndIsBlendedBefore) {
  ServiceFigures f;
  EXPECT_EQ(f.ExpectedSeconds("A"), 0);  // nothing known
  f.SetConfigured("A", 300);
  EXPECT_EQ(f.ExpectedSeconds("A"), 300);
  f.SetPast("A", 600, 50);  // past days win over the setting
  EXPECT_EQ(f.ExpectedSeconds("A"), 600);
  // Two services of 120 s: two of the trusted number are today's, the rest the past mean.
  constexpr int n = ServiceFigures::kTrustedToday;
  f.AddToday("A", 120);
  f.AddToday("A", 120);
  EXPECT_DOUBLE_EQ(f.ExpectedSeconds("A"), (240 + (n - 2) * 600) / double{n});
  for (int i = 2; i < n; ++i) f.AddToday("A", 120);
  EXPECT_DOUBLE_EQ(f.ExpectedSeconds("A"), 120);
  // A queue nobody knows anything of gets the day's mean over every queue.
  f.AddToday("B", 600);
  EXPECT_DOUBLE_EQ(f.ExpectedSeconds("Z"), (n * 120 + 600) / double{n + 1});
  EXPECT_EQ(f.TodayCount("A"), n);
  EXPECT_EQ(f.TodayCount("Z"), 0);
}

TEST(WaitEstimatorTest, OneCounterServesItsQueueInKeyOrder) {
  const ServiceFigures f = Figures({{"A", 120}});
  HallNow hall{kNow, {{"W1", "S1", {{"A", 1}}, {}, 0}}, {}, {}};
  // Listed out of order: the keys decide, then the enter times.
  hall.waiting = {Waiting(3, "A", 10, 1002), Waiting(1, "A", 50, 1000), Waiting(2, "A", 40, 1001)};
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{240, 0, 120}));
}

TEST(WaitEstimatorTest, ServiceUnderWayEndsAfterItsRestOrAShareWhenOverrun) {
  const ServiceFigures f = Figures({{"A", 300}, {"B", 600}});
  HallNow hall{kNow, {{"W1", "S1", {{"A", 1}}, "B", kNow - 200}}, {Waiting(1, "A", 5, 1000)}, {}};
  // The counter serves a client of B (600 s expected) since 200 s: 400 s to go.
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{400}));
  // Overrun by far: still a share of the expected time.
  hall.counters[0].serving_since = kNow - 5000;
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)),
            (std::vector<double>{600 * WaitEstimator::kOverrunShare}));
}

TEST(WaitEstimatorTest, PriorityIsAbsoluteAndEqualPrioritiesGoByEnterTime) {
  const ServiceFigures f = Figures({{"A", 100}, {"B", 300}});
  // B has the higher priority at W1: both of B's clients go first, however long A's has waited.
  HallNow hall{kNow,
               {{"W1", "S1", {{"A", 1}, {"B", 2}}, {}, 0}},
               {Waiting(1, "A", 900, 1000), Waiting(2, "B", 10, 1000), Waiting(3, "B", 5, 1001)},
               {}};
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{600, 0, 300}));
  // Equal priorities: by the time they entered, across the queues.
  hall.counters[0].queues[1].priority = 1;
  hall.waiting = {Waiting(1, "A", 100, 1000), Waiting(2, "B", 300, 1000),
                  Waiting(3, "A", 50, 1001)};
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{300, 0, 400}));
  // Equal enter times too: the queue first in the list; the staff member's queues come after the
  // counter's.
  hall.counters[0].queues = {{"B", 1}, {"A", 1}};
  hall.waiting = {Waiting(1, "A", 100, 1000), Waiting(2, "B", 100, 1000)};
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{300, 0}));
}

TEST(WaitEstimatorTest, SharedQueueIsServedByWhicheverCounterIsFreeFirst) {
  const ServiceFigures f = Figures({{"A", 120}, {"B", 300}});
  // W1 serves A only; W2 serves B first and A after it, and is busy until 100 s from now.
  HallNow hall{kNow,
               {{"W1", "S1", {{"A", 1}}, "A", kNow - 60},
                {"W2", "S2", {{"B", 2}, {"A", 1}}, "B", kNow - 200}},
               {Waiting(1, "A", 30, 1000), Waiting(2, "A", 20, 1001), Waiting(3, "A", 10, 1002),
                Waiting(4, "B", 40, 1000)},
               {}};
  // W1 is free at 60, W2 at 100. 60: W1 takes 1. 100: W2 takes B's 4 (priority), busy to 700.
  // 180: W1 takes 2; 300: W1 takes 3.
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{60, 180, 300, 100}));
  // Without B's client W2 helps with A: 60 W1→1, 100 W2→2, 180 W1→3.
  hall.waiting.pop_back();
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{60, 100, 180}));
}

TEST(WaitEstimatorTest, LocksReservationsAndUnservedQueues) {
  const ServiceFigures f = Figures({{"A", 100}});
  HallNow hall{kNow,
               {{"W1", "S1", {{"A", 1}}, {}, 0}, {"W2", "S2", {{"A", 1}}, "A", kNow - 50}},
               {Waiting(1, "A", 90, 1000), Waiting(2, "A", 80, 1001), Waiting(3, "A", 70, 1002),
                Waiting(4, "C", 60, 1000)},
               {}};
  hall.waiting[0].locked_until = kNow + 250;  // callable from 250 on
  hall.waiting[1].reserved_for = "S2";        // only W2's member may call it
  // 0: W1 skips 1 (locked) and 2 (reserved), takes 3, free at 100. 50: W2 takes 2, free at 150.
  // 100: W1 has nothing callable until 250. 150: W2 waits for the lock too. 250: W1 takes 1.
  // C is served by no open counter: no estimate.
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{250, 50, 0, -1}));
}

TEST(WaitEstimatorTest, CounterExpectedToOpenJoinsAtItsTime) {
  const ServiceFigures f = Figures({{"A", 300}});
  // W1 is open; W2 usually opens in 100 s; W3's time has passed without it: it counts as open.
  HallNow hall{kNow,
               {{"W1", "S1", {{"A", 1}}, {}, 0, 0}, {"W2", "", {{"A", 1}}, {}, 0, kNow + 100}},
               {Waiting(1, "A", 50, 1000), Waiting(2, "A", 40, 1001), Waiting(3, "A", 30, 1002),
                Waiting(4, "A", 20, 1003)},
               {}};
  // 0: W1→1. 100: W2→2. 300: W1→3. 400: W2→4.
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{0, 100, 300, 400}));
  hall.counters[1].opens = kNow - 10;
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{0, 0, 300, 300}));
}

TEST(WaitEstimatorTest, ClientsStillToComeGoFirstWhereTheirQueueRanksHigher) {
  const ServiceFigures f = Figures({{"A", 300}, {"V", 100}});
  // W1 serves V before A; V gets 12 clients an hour (one every 300 s, the first at 150 s).
  HallNow hall{kNow,
               {{"W1", "S1", {{"A", 1}, {"V", 2}}, {}, 0, 0}},
               {Waiting(1, "A", 50, 1000), Waiting(2, "A", 40, 1001)},
               {{"V", 12}}};
  // 0: W1→1 (V is empty), free at 300. 300: V's first (came at 150), free at 400. 400: W1→2.
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{0, 400}));
  // Where V ranks equal, those to come enter after the waiting ones and do not go first.
  hall.counters[0].queues[1].priority = 1;
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), (std::vector<double>{0, 300}));
}

TEST(WaitEstimatorTest, SameHallSameEstimates) {
  const ServiceFigures f = Figures({{"A", 130}, {"B", 170}});
  HallNow hall{kNow,
               {{"W1", "S1", {{"A", 1}, {"B", 1}}, {}, 0},
                {"W2", "S2", {{"B", 1}, {"A", 1}}, "A", kNow - 20}},
               {},
               {}};
  for (int i = 0; i < 40; ++i) {
    hall.waiting.push_back(Waiting(i + 1, i % 3 == 0 ? "B" : "A", 400 - i * 7, 1000 + i));
  }
  const std::vector<double> first = Seconds(WaitEstimator(f).Estimate(hall));
  EXPECT_EQ(Seconds(WaitEstimator(f).Estimate(hall)), first);
  // Every client is reached, and two counters take about half of the whole work each.
  double last = 0;
  for (double s : first) last = std::max(last, s);
  EXPECT_GT(last, (27 * 130 + 13 * 170) / 2.0 - 400);
  EXPECT_LT(last, (27 * 130 + 13 * 170) / 2.0 + 200);
}

TEST(EtaTextTest, RoundedNeverExact) {
  const struct {
    bool known;
    double seconds;
    const char* text;
  } cases[] = {
      {false, 0, "暂无法估计等候时间"},         {true, 20, "预计等候不到 1 分钟"},
      {true, 4 * 60 + 40, "预计等候约 5 分钟"}, {true, 12 * 60 + 10, "预计等候约 10 分钟"},
      {true, 13 * 60, "预计等候约 15 分钟"},    {true, 59 * 60, "预计等候约 60 分钟"},
      {true, 75 * 60, "预计等候 60～90 分钟"},  {true, 200 * 60, "预计等候 3 小时以上"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EtaText({1, c.known, c.seconds}), c.text) << c.seconds;
  }
}

}  // namespace
