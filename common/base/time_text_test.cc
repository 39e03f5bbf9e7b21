#include "common/base/time_text.h"

#include <gtest/gtest.h>

namespace {

std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
  return qms::MakeLocalTime(y, mo, d, h, mi, s);
}

TEST(TimeText, FormatsPlainAndUrlForms) {
  const std::time_t t = Local(2024, 3, 5, 9, 7, 3);
  EXPECT_EQ(FormatTimeText(t), "2024-03-05 09:07:03");
  EXPECT_EQ(FormatTimeText(t, true), "2024-03-05%2009:07:03");
}

TEST(TimeText, StartOfDayIsMidnight) {
  EXPECT_EQ(qms::StartOfDay(Local(2024, 3, 5, 17, 30, 1)), Local(2024, 3, 5, 0, 0, 0));
}

TEST(TimeText, SameDayComparesCalendarDays) {
  EXPECT_TRUE(IsSameDay(Local(2024, 3, 5, 0, 0, 0), Local(2024, 3, 5, 23, 59, 59)));
  EXPECT_FALSE(IsSameDay(Local(2024, 3, 5, 23, 59, 59), Local(2024, 3, 6, 0, 0, 0)));
  EXPECT_FALSE(IsSameDay(Local(2024, 3, 5, 12, 0, 0), Local(2023, 3, 5, 12, 0, 0)));
}

}  // namespace
