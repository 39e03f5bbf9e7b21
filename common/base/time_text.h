// Date-time texts and day comparison, in local time. Thread-safe.
//
// Each thread remembers the local day it converted last (when the zone's offset does not change
// during that day), so that further conversions within it need no call into the C library's zone
// code. The zone is taken to stay as it was: with PinLocalTimeZone it does anyway.
#pragma once

#include <ctime>
#include <string>

// "2024-03-05 09:07:03"; with url_form the blank is written as "%20".
std::string FormatTimeText(std::time_t t, bool url_form = false);

// True when both times fall on the same local calendar day.
bool IsSameDay(std::time_t a, std::time_t b);

namespace qms {
std::tm LocalTime(std::time_t t);
// The moment of a local calendar date and time.
std::time_t MakeLocalTime(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0);
// Midnight at the start of the local day of t.
std::time_t StartOfDay(std::time_t t);
// Names the system's local zone in TZ unless TZ is set. Without it the C library looks at
// /etc/localtime again at every conversion of a local time (several for each client read).
// Call once at start, before any other thread runs.
void PinLocalTimeZone();
}  // namespace qms
