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
  EXPECT_EQ(lists.Take(), (std::vector<std::string>{"B", "A"}));
  EXPECT_TRUE(lists.empty());
  EXPECT_FALSE(lists.Due(0, t0));
}

TEST(StaleLists, DueWhenNothingWaitsOrTheFirstMarkIsOldEnough) {
  const Clock::time_point t0 = Clock::now();
  StaleLists lists;
  lists.Mark("A", t0);
  // A later mark does not move the deadline of the first.
  lists.Mark("B", t0 + StaleLists::kMaxDelay / 2);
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
  (void)lists.Take();
  lists.Mark("C", t0 + 10 * StaleLists::kMaxDelay);
  EXPECT_FALSE(lists.Due(1, t0 + 10 * StaleLists::kMaxDelay));
}

}  // namespace
