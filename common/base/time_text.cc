#include "common/base/time_text.h"

#include <cstdio>
#include <cstdlib>

namespace qms {
namespace {

// The local calendar day the last conversion of this thread fell on, when the zone's offset is
// the same all that day (no change to or from summer time in it): then the conversions within
// the day are plain arithmetic on its start, with the same results as localtime_r and mktime.
struct LocalDay {
  std::time_t start = 0;
  std::time_t end = 0;  // start + 86400; equal to start when nothing is known
  std::tm midnight{};   // the fields at start
};
thread_local LocalDay t_day;

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::time_t MkTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Remembers the day of t (tm holds its fields) when the offset is the same from its midnight
// to the next one.
void LearnDay(std::time_t t, const std::tm& tm) {
  const std::time_t start = t - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  const std::time_t next = start + 86400;
  std::tm first{};
  std::tm after{};
  if (localtime_r(&start, &first) == nullptr || localtime_r(&next, &after) == nullptr) return;
  const bool midnight = first.tm_hour == 0 && first.tm_min == 0 && first.tm_sec == 0 &&
                        first.tm_mday == tm.tm_mday && first.tm_gmtoff == tm.tm_gmtoff;
  const bool next_midnight = after.tm_hour == 0 && after.tm_min == 0 && after.tm_sec == 0 &&
                             after.tm_mday != tm.tm_mday && after.tm_gmtoff == tm.tm_gmtoff;
  if (!midnight || !next_midnight) return;
  t_day.start = start;
  t_day.end = next;
  t_day.midnight = first;
}

bool InDay(int year, int month, int day) {
  const std::tm& m = t_day.midnight;
  return t_day.end != t_day.start && m.tm_mday == day && m.tm_mon == month - 1 &&
         m.tm_year == year - 1900;
}

}  // namespace

std::tm LocalTime(std::time_t t) {
  if (t >= t_day.start && t < t_day.end) {
    std::tm tm = t_day.midnight;
    const int s = static_cast<int>(t - t_day.start);
    tm.tm_hour = s / 3600;
    tm.tm_min = s / 60 % 60;
    tm.tm_sec = s % 60;
    return tm;
  }
  std::tm tm{};
  if (localtime_r(&t, &tm) != nullptr) LearnDay(t, tm);
  return tm;
}

std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  // Values that mktime would carry into the next unit take its way.
  const bool plain = month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
                     hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
                     second <= 59;
  if (plain && InDay(year, month, day)) return t_day.start + hour * 3600 + minute * 60 + second;
  const std::time_t t = MkTime(year, month, day, hour, minute, second);
  std::tm tm{};
  if (plain && t != static_cast<std::time_t>(-1) && localtime_r(&t, &tm) != nullptr) {
    LearnDay(t, tm);
  }
  return t;
}

std::time_t StartOfDay(std::time_t t) {
  const std::tm tm = LocalTime(t);
  return MakeLocalTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void PinLocalTimeZone() {
  setenv("TZ", ":/etc/localtime", /*overwrite=*/0);
}

}  // namespace qms

namespace {

char* TwoDigits(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

}  // namespace

std::string FormatTimeText(std::time_t t, bool url_form) {
  const std::tm tm = qms::LocalTime(t);
  const int year = tm.tm_year + 1900;
  if (year < 0 || year > 9999) {
    char buf[64];
    std::snprintf(buf, sizeof buf,
                  url_form ? "%04d-%02d-%02d%%20%02d:%02d:%02d" : "%04d-%02d-%02d %02d:%02d:%02d",
                  year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
  }
  char buf[24];
  char* p = TwoDigits(buf, year / 100);
  p = TwoDigits(p, year % 100);
  *p++ = '-';
  p = TwoDigits(p, tm.tm_mon + 1);
  *p++ = '-';
  p = TwoDigits(p, tm.tm_mday);
  if (url_form) {
    *p++ = '%';
    *p++ = '2';
    *p++ = '0';
  } else {
    *p++ = ' ';
  }
  p = TwoDigits(p, tm.tm_hour);
  *p++ = ':';
  p = TwoDigits(p, tm.tm_min);
  *p++ = ':';
  p = TwoDigits(p, tm.tm_sec);
  return std::string(buf, p);
}

bool IsSameDay(std::time_t a, std::time_t b) {
  const std::tm x = qms::LocalTime(a);
  const std::tm y = qms::LocalTime(b);
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}
