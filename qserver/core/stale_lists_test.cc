/*
 * Checks the order of marked queues and the times at which they fall due. Each test passes in time
 * points offset from one base instead of sleeping, so the results do not depend on how fast it
 * runs. The limits are tried one millisecond early and exactly on time, since both are inclusive.
 */
#include "qserver/core/stale_lists.h"

#include <gtest/gtest.h>

namespace {

using Clock = StaleLists::Clock;

TEST(StaleLists, KeepsTheOrderOfFirstMarksAndEachQueueOnce) {
  StaleLists lists;
  const Clock::time_point t0 = Clock::now();
  lists.Mark("B", t0);
  lists.Mark("A", t0);
  lists.Mark("B", t0);
  EXPECT_EQ(lists.Take(t0), (std::vector<std::string>{"B", "A"}));
  EXPECT_TRUE(lists.empty());
  // Nothing is marked after Take, so even an idle command thread has nothing to send.
  EXPECT_FALSE(lists.Due(0, t0));
}

TEST(StaleLists, DueWhenNothingWaitsOrTheFirstMarkIsOldEnough) {
  const Clock::time_point t0 = Clock::now();
  StaleLists lists;
  lists.Mark("A", t0);
  // A later mark does not move the deadline of the first.
  lists.Mark("B", t0 + StaleLists::kMaxDelay / 2);
  // The deadline is 100 ms after the mark of "A"; had the mark of "B" at 50 ms moved it, the last
  // case would not be due until 150 ms.
  const struct {
    std::size_t waiting;
    Clock::duration after;
    bool due;
  } cases[] = {
      {0, Clock::duration::zero(), true},
      {3, Clock::duration::zero(), false},
      {3, StaleLists::kMaxDelay - std::chrono::milliseconds(1), false},
      {3, StaleLists::kMaxDelay, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lists.Due(c.waiting, t0 + c.after), c.due)
        << c.waiting << " waiting, " << std::chrono::duration<double>(c.after).count() << " s";
  }
  // After Take the next mark starts a new deadline.
  const Clock::time_point taken = t0 + 10 * StaleLists::kMaxDelay;
  (void)lists.Take(taken);
  lists.Mark("C", taken);
  // A waiting command rules out the idle path, so only a deadline left over from the earlier marks
  // could make this due.
  EXPECT_FALSE(lists.Due(1, taken));
}

TEST(StaleLists, ListsSentJustBeforeWaitTheirIntervalEvenWhenNothingWaits) {
  const Clock::time_point t0 = Clock::now();
  StaleLists lists;
  lists.Mark("A", t0);
  ASSERT_TRUE(lists.Due(0, t0));  // the first lists of a quiet hall leave at once
  (void)lists.Take(t0);
  const Clock::time_point mark = t0 + std::chrono::milliseconds(10);
  lists.Mark("A", mark);
  // The interval ends at 50 ms and the deadline of the mark at 110 ms; the earlier one counts.
  EXPECT_EQ(lists.DueWhenIdle(), t0 + StaleLists::kMinInterval);
  // With nothing waiting the lists are held at 10 and 49 ms and leave at 50 ms; with two commands
  // waiting they are held until 110 ms.
  const struct {
    std::size_t waiting;
    Clock::time_point at;
    bool due;
  } cases[] = {
      {0, mark, false},
      {0, t0 + StaleLists::kMinInterval - std::chrono::milliseconds(1), false},
      {0, t0 + StaleLists::kMinInterval, true},
      {2, t0 + StaleLists::kMinInterval, false},
      {2, mark + StaleLists::kMaxDelay, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lists.Due(c.waiting, c.at), c.due)
        << c.waiting << " waiting, at " << std::chrono::duration<double>(c.at - t0).count() << " s";
  }
}

}  // namespace
