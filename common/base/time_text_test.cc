#include "common/base/time_text.h"

#include <gtest/gtest.h>

namespace {

std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(TimeText, FormatsPlainAndUrlForms) {
  const std::time_t t = Local(2024, 3, 5, 9, 7, 3);
  EXPECT_EQ(FormatTimeText(t), "2024-03-05 09:07:03");
  EXPECT_EQ(FormatTimeText(t, true), "2024-03-05%2009:07:03");
}

TEST(TimeText, SameDayComparesCalendarDays) {
  EXPECT_TRUE(IsSameDay(Local(2024, 3, 5, 0, 0, 0), Local(2024, 3, 5, 23, 59, 59)));
  EXPECT_FALSE(IsSameDay(Local(2024, 3, 5, 23, 59, 59), Local(2024, 3, 6, 0, 0, 0)));
  EXPECT_FALSE(IsSameDay(Local(2024, 3, 5, 12, 0, 0), Local(2023, 3, 5, 12, 0, 0)));
}

}  // namespace
