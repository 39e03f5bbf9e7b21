#include "common/base/time_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
  return qms::MakeLocalTime(y, mo, d, h, mi, s);
}

TEST(TimeText, FormatsPlainAndUrlForms) {
  const std::time_t t = Local(2024, 3, 5, 9, 7, 3);
  EXPECT_EQ(FormatTimeText(t), "2024-03-05 09:07:03");
  EXPECT_EQ(FormatTimeText(t, true), "2024-03-05%2009:07:03");
}

// Every time of a year, and years beyond four digits, read as "%04d-%02d-%02d %02d:%02d:%02d".
TEST(TimeText, MatchesThePrintfFormOverAYearAndBeyondFourDigitYears) {
  std::vector<std::time_t> times;
  for (std::time_t t = Local(2026, 1, 1, 0, 0, 0); t < Local(2027, 1, 1, 0, 0, 0); t += 7919) {
    times.push_back(t);
  }
  times.push_back(Local(999, 12, 31, 23, 59, 59));
  times.push_back(Local(10000, 1, 1, 0, 0, 0));
  times.push_back(Local(1000, 1, 1, 0, 0, 0));
  times.push_back(Local(9999, 12, 31, 23, 59, 59));
  for (const std::time_t t : times) {
    const std::tm tm = qms::LocalTime(t);
    char plain[64];
    char url[64];
    std::snprintf(plain, sizeof plain, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::snprintf(url, sizeof url, "%04d-%02d-%02d%%20%02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    EXPECT_EQ(FormatTimeText(t), plain);
    EXPECT_EQ(FormatTimeText(t, true), url);
  }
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
