/*
 * Converts between time_t and local calendar fields and builds date-time texts from them.
 * Formatting, day comparison and start of day all go through the same local conversion, so they
 * agree on where a day begins. Results follow the process's time zone setting.
 */
#include "common/base/time_text.h"

#include <cstdio>
#include <cstdlib>

namespace qms {
std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether summer time applies; a fixed 0 would put summer
  // times off by the shift.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::time_t StartOfDay(std::time_t t) {
  const std::tm tm = LocalTime(t);
  // Goes through the calendar date rather than subtracting hours, since a day with a change of
  // offset is not 24 hours long.
  return MakeLocalTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void PinLocalTimeZone() {
  // With overwrite 0, a TZ already in the environment is kept.
  setenv("TZ", ":/etc/localtime", /*overwrite=*/0);
}

}  // namespace qms

std::string FormatTimeText(std::time_t t, bool url_form) {
  const std::tm tm = qms::LocalTime(t);
  const int year = tm.tm_year + 1900;
  if (year >= 1000 && year <= 9999) {
    // Every field has its fixed width here: written digit by digit, as printf would.
    char buf[24];
    char* p = buf;
    // Right for 0 to 99 only, which is why the year is written in halves: 2024 as 20 and 24.
    auto two = [&p](int v) {
      *p++ = static_cast<char>('0' + v / 10);
      *p++ = static_cast<char>('0' + v % 10);
    };
    two(year / 100);
    two(year % 100);
    *p++ = '-';
    two(tm.tm_mon + 1);
    *p++ = '-';
    two(tm.tm_mday);
    if (url_form) {
      *p++ = '%';
      *p++ = '2';
      *p++ = '0';
    } else {
      *p++ = ' ';
    }
    two(tm.tm_hour);
    *p++ = ':';
    two(tm.tm_min);
    *p++ = ':';
    two(tm.tm_sec);  // 60 at a leap second, as printf gives it
    // The text is taken up to p, at most 21 characters, so buf needs no terminator.
    return std::string(buf, p);
  }
  // Years outside four digits: 999 is padded to "0999", 12345 takes five places. "%%20" prints as
  // "%20".
  char buf[64];
  std::snprintf(buf, sizeof buf,
                url_form ? "%04d-%02d-%02d%%20%02d:%02d:%02d" : "%04d-%02d-%02d %02d:%02d:%02d",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool IsSameDay(std::time_t a, std::time_t b) {
  const std::tm x = qms::LocalTime(a);
  const std::tm y = qms::LocalTime(b);
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}
