#include "common/db/sql_text.h"

#include <cstdio>

#include "common/base/time_text.h"

std::string DateLiteral(std::time_t t, bool date_only, bool server_form) {
  const std::tm tm = qms::LocalTime(t);
  const char* format;
  if (server_form) {
    format = date_only ? "'%04d-%02d-%02d'" : "'%04d-%02d-%02d %02d:%02d:%02d'";
  } else {
    format = date_only ? "#%04d-%d-%d#" : "#%04d-%d-%d %d:%d:%d#";
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

std::string SqlQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}
