/*
 * Checks ComputeDayRatings on seven handmade rows, without a database: order, names, means and
 * star tallies, with unrated, out-of-range and unknown entries mixed in.
 */
#include "webhall/pages/day_ratings.h"

#include <gtest/gtest.h>

namespace webhall {
namespace {

TEST(DayRatingsTest, GroupsByCounterAndStafferInTableOrderLeavingOutTheUnrated) {
  const std::vector<qms::stores::VisitRating> rows = {
      {"W2", "1002", 5}, {"W1", "1001", 4}, {"W2", "1002", 2},
      {"W2", "1001", 3}, {"W9", "", 1},      // a counter no longer in the table, no staff member
      {"W1", "1001", 0}, {"W1", "1001", 6},  // not a rating
  };
  const DayRatings r =
      ComputeDayRatings(rows, {{"W1", "1号诊室"}, {"W2", "2号诊室"}, {"W3", "3号"}},
                        {{"1001", "张医生"}, {"1002", "李医生"}});
  ASSERT_EQ(r.counters.size(), 3u);  // W3 had none
  EXPECT_EQ(r.counters[0].id, "W1");
  EXPECT_EQ(r.counters[0].count, 1);
  EXPECT_DOUBLE_EQ(r.counters[0].mean, 4);
  EXPECT_EQ(r.counters[1].id, "W2");
  EXPECT_EQ(r.counters[1].name, "2号诊室");
  EXPECT_EQ(r.counters[1].count, 3);
  // W2 was given 5, 2 and 3, which also makes one each of two, three and five stars below.
  EXPECT_DOUBLE_EQ(r.counters[1].mean, 10.0 / 3);
  EXPECT_EQ(std::vector<int>(r.counters[1].stars, r.counters[1].stars + 5),
            (std::vector<int>{0, 1, 1, 0, 1}));
  // W9 is not in the names, so it comes after the listed counters under its own id.
  EXPECT_EQ(r.counters[2].id, "W9");
  EXPECT_EQ(r.counters[2].name, "W9");
  ASSERT_EQ(r.staffers.size(), 2u);
  EXPECT_EQ(r.staffers[0].id, "1001");
  // Scores 4 and 3 count; the rows with 0 and 6 would have made it four.
  EXPECT_EQ(r.staffers[0].count, 2);
  EXPECT_DOUBLE_EQ(r.staffers[0].mean, 3.5);
  EXPECT_EQ(r.staffers[1].count, 2);
  EXPECT_DOUBLE_EQ(r.staffers[1].mean, 3.5);
}

}  // namespace
}  // namespace webhall
