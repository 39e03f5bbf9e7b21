/*
 * Checks the waits, the single running attempt and the sliding window. The tests pass every time
 * in as an argument, so they run without sleeping and give the same seconds on each run.
 */
#include "webhall/http/attempt_limits.h"

#include <gtest/gtest.h>

namespace webhall {
namespace {

using std::chrono::seconds;
using Outcome = FailureBackoff::Outcome;

TEST(FailureBackoff, EachFailureDoublesTheWaitUpToTheLongest) {
  FailureBackoff backoff(seconds(1), seconds(60));
  const auto t0 = LimitClock::time_point{} + seconds(1000);
  auto now = t0;
  int wait = -1;
  // The seventh wait would be 64 and is cut to 60.
  for (int expected : {1, 2, 4, 8, 16, 32, 60, 60}) {
    ASSERT_TRUE(backoff.Begin("10.0.0.5", wait, now));
    EXPECT_EQ(wait, 0);
    EXPECT_EQ(backoff.End("10.0.0.5", Outcome::kFailed, now), expected);
    // Refused at once until the wait is over, with the seconds still to go.
    EXPECT_FALSE(backoff.Begin("10.0.0.5", wait, now));
    EXPECT_EQ(wait, expected);
    // One second before the end the address is still refused.
    EXPECT_FALSE(backoff.Begin("10.0.0.5", wait, now + seconds(expected) - seconds(1)));
    EXPECT_EQ(wait, 1);
    // Another address is not held up.
    ASSERT_TRUE(backoff.Begin("10.0.0.6", wait, now));
    backoff.End("10.0.0.6", Outcome::kSucceeded, now);
    // Moves exactly to the end of the block, where the next Begin must succeed.
    now += seconds(expected);
  }
  // A success starts afresh.
  ASSERT_TRUE(backoff.Begin("10.0.0.5", wait, now));
  backoff.End("10.0.0.5", Outcome::kSucceeded, now);
  ASSERT_TRUE(backoff.Begin("10.0.0.5", wait, now));
  // Back to 1 second instead of 60, so the success erased the count.
  EXPECT_EQ(backoff.End("10.0.0.5", Outcome::kFailed, now), 1);
}

TEST(FailureBackoff, OneAttemptAtATimeAndUncheckedOnesDoNotCount) {
  FailureBackoff backoff(seconds(1), seconds(60));
  const auto now = LimitClock::time_point{} + seconds(1000);
  int wait = 0;
  ASSERT_TRUE(backoff.Begin("a", wait, now));
  EXPECT_FALSE(backoff.Begin("a", wait, now));  // its first is still being checked
  EXPECT_EQ(wait, 1);
  // No wait is set, yet the reservation is released, as the next Begin shows.
  EXPECT_EQ(backoff.End("a", Outcome::kNoAnswer, now), 0);
  ASSERT_TRUE(backoff.Begin("a", wait, now));
  // A wait of 1, not 2: the unchecked attempt was not counted as a failure.
  EXPECT_EQ(backoff.End("a", Outcome::kFailed, now), 1);
}

TEST(RateWindow, AtMostTheLimitInAnyWindow) {
  RateWindow window(3, seconds(60));
  const auto t0 = LimitClock::time_point{} + seconds(1000);
  int wait = 0;
  EXPECT_TRUE(window.Take("k", wait, t0));
  EXPECT_TRUE(window.Take("k", wait, t0 + seconds(10)));
  EXPECT_TRUE(window.Take("k", wait, t0 + seconds(20)));
  EXPECT_FALSE(window.Take("k", wait, t0 + seconds(30)));
  EXPECT_EQ(wait, 30);  // until the first leaves the window
  EXPECT_TRUE(window.Take("other", wait, t0 + seconds(30)));
  // At exactly 60 seconds the first entry is out, leaving 10, 20 and the new 60.
  EXPECT_TRUE(window.Take("k", wait, t0 + seconds(60)));
  EXPECT_FALSE(window.Take("k", wait, t0 + seconds(61)));
  // The entry of second 10 leaves at 70, and 70 - 61 = 9.
  EXPECT_EQ(wait, 9);
}

}  // namespace
}  // namespace webhall
