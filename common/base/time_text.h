// Date-time texts and day comparison, in local time. Thread-safe.
#pragma once

#include <ctime>
#include <string>

// "2024-03-05 09:07:03"; with url_form the blank is written as "%20".
std::string FormatTimeText(std::time_t t, bool url_form = false);

// True when both times fall on the same local calendar day.
bool IsSameDay(std::time_t a, std::time_t b);

namespace qms {
std::tm LocalTime(std::time_t t);
}
