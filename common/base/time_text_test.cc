/*
 * Checks the time functions against fixed texts, against printf formatting and against direct
 * calls to the C library. The last test switches the process through several time zones and
 * converts the same moments both ways. It changes TZ for the whole process and puts it back at the
 * end.
 */
#include "common/base/time_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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
  // The step of 7919 seconds is 2 h 11 min 59 s, so hours, minutes and seconds all keep changing
  // from one sample to the next.
  for (std::time_t t = Local(2026, 1, 1, 0, 0, 0); t < Local(2027, 1, 1, 0, 0, 0); t += 7919) {
    times.push_back(t);
  }
  // These four lie on both sides of the limits 1000 and 9999, where the formatter changes from
  // writing digits itself to snprintf.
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
  // Same day and month in another year: comparing only those two would wrongly say true.
  EXPECT_FALSE(IsSameDay(Local(2024, 3, 5, 12, 0, 0), Local(2023, 3, 5, 12, 0, 0)));
}

TEST(TimeText, FormatsYearsOfEveryWidth) {
  EXPECT_EQ(FormatTimeText(Local(1, 1, 1, 0, 0, 0)), "0001-01-01 00:00:00");
  EXPECT_EQ(FormatTimeText(Local(999, 12, 31, 23, 59, 59)), "0999-12-31 23:59:59");
  EXPECT_EQ(FormatTimeText(Local(12345, 6, 7, 8, 9, 10)), "12345-06-07 08:09:10");
  EXPECT_EQ(FormatTimeText(Local(12345, 6, 7, 8, 9, 10), true), "12345-06-07%2008:09:10");
}

// What the C library itself gives, for comparison.
std::time_t LibraryMkTime(int y, int mo, int d, int h, int mi, int s) {
  // Calls mktime directly instead of the function under test, so that the comparison has an
  // independent side.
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

std::string LibraryText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Local times around and between changes of the offset (summer time, a half-hour change, none,
// a zone without summer time) convert exactly as the C library converts them, however the
// conversions follow one another.
TEST(TimeText, ConversionsMatchTheCLibraryInZonesWithSummerTime) {
  struct Day {
    int y, mo, d;
  };
  const struct {
    const char* zone;
    std::vector<Day> days;
  } cases[] = {
      {"America/New_York",
       {{2024, 3, 9}, {2024, 3, 10}, {2024, 3, 11}, {2024, 11, 3}, {2024, 2, 29}}},
      {"Australia/Lord_Howe", {{2024, 4, 7}, {2024, 10, 6}, {2024, 10, 7}}},
      {"Asia/Shanghai", {{2024, 3, 5}, {1991, 4, 14}, {1991, 9, 15}, {2023, 12, 31}}},
      {"UTC", {{2024, 1, 1}}},
  };
  const char* before = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the pointer getenv returned.
  const std::string saved = before != nullptr ? before : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    // localtime_r need not look at TZ again by itself; tzset makes the new zone take effect.
    tzset();
    // A fresh thread starts with nothing remembered.
    std::thread([&] {
      // An ASSERT that fails in here leaves only the lambda, so the thread is still joined and TZ
      // restored. The join also ends the thread before the next zone is set, so TZ does not change
      // under a running conversion.
      for (const Day& day : c.days) {
        for (int h = 0; h < 24; ++h) {
          // Minutes around the half hour matter because Lord Howe Island shifts its clocks by 30
          // minutes, not 60.
          for (int mi : {0, 1, 29, 30, 31, 59}) {
            for (int sec : {0, 59}) {
              SCOPED_TRACE(std::to_string(day.y) + "-" + std::to_string(day.mo) + "-" +
                           std::to_string(day.d) + " " + std::to_string(h) + ":" +
                           std::to_string(mi) + ":" + std::to_string(sec));
              // On a day of change some local times do not exist and others occur twice. The
              // library's choice is taken as the right answer for them.
              const std::time_t expected = LibraryMkTime(day.y, day.mo, day.d, h, mi, sec);
              ASSERT_EQ(qms::MakeLocalTime(day.y, day.mo, day.d, h, mi, sec), expected);
              ASSERT_EQ(FormatTimeText(expected), LibraryText(expected));
              ASSERT_EQ(FormatTimeText(expected + 1), LibraryText(expected + 1));
              // One second either way crosses minute, hour and day borders: 00:00:00 minus one
              // falls on the day before, 23:59:59 plus one on the day after.
              ASSERT_EQ(FormatTimeText(expected - 1), LibraryText(expected - 1));
            }
          }
        }
        // Values the library carries into the next unit.
        ASSERT_EQ(qms::MakeLocalTime(day.y, day.mo, day.d, 24, 0, 0),
                  LibraryMkTime(day.y, day.mo, day.d, 24, 0, 0));
        // 10:60:60 carries into 11:01:00.
        ASSERT_EQ(qms::MakeLocalTime(day.y, day.mo, day.d, 10, 60, 60),
                  LibraryMkTime(day.y, day.mo, day.d, 10, 60, 60));
        // Day 32 runs into the next month: 32 March is 1 April, and 32 February 2024 is 3 March.
        ASSERT_EQ(qms::MakeLocalTime(day.y, day.mo, 32, 1, 2, 3),
                  LibraryMkTime(day.y, day.mo, 32, 1, 2, 3));
        // Month 13 is January of the following year.
        ASSERT_EQ(qms::MakeLocalTime(day.y, 13, day.d, 1, 2, 3),
                  LibraryMkTime(day.y, 13, day.d, 1, 2, 3));
      }
      // Times spread over a year, in the order of a list sorted by time and out of order.
      const std::time_t base = LibraryMkTime(2024, 1, 1, 0, 0, 0);
      // 2024 has 366 days. The step is 17287 seconds, just over a fifth of a day, so each day gets
      // about five samples and their clock times drift through the year.
      for (std::time_t t = base; t < base + 366 * 86400; t += 86400 / 5 + 7) {
        ASSERT_EQ(FormatTimeText(t), LibraryText(t));
        // Seven times the distance, wrapped at the year's length, jumps more than a day at each
        // step and now and then back to the start, between the sorted conversions.
        ASSERT_EQ(FormatTimeText(base + (t - base) * 7 % (366 * 86400)),
                  LibraryText(base + (t - base) * 7 % (366 * 86400)));
        // The expected midnight is built from the library's own calendar date for t.
        ASSERT_EQ(qms::StartOfDay(t), [&] {
          std::tm tm{};
          localtime_r(&t, &tm);
          return LibraryMkTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0);
        }());
      }
    }).join();
  }
  // A TZ that was unset must be removed again, not set to "": an empty TZ means UTC, not the
  // system's zone.
  if (before != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
