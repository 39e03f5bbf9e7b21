/*
 * Turns values into text for SQL statements and for the log. RenderStatement relies on the other
 * two formatters, SqlQuote for texts and DateLiteral for times, while EscapeLike prepares a
 * pattern that is still to be quoted or bound. The functions share no state.
 */
#include "common/db/sql_text.h"

#include <cstdio>

#include "common/base/time_text.h"

// Breaks t down in local time, so the text depends on the machine's time zone.
std::string DateLiteral(std::time_t t, bool date_only, bool server_form) {
  const std::tm tm = qms::LocalTime(t);
  const char* format;
  if (server_form) {
    format = date_only ? "'%04d-%02d-%02d'" : "'%04d-%02d-%02d %02d:%02d:%02d'";
  } else {
    format = date_only ? "#%04d-%d-%d#" : "#%04d-%d-%d %d:%d:%d#";
  }
  char buf[64];
  // The date-only formats use the first three numbers; printf ignores surplus arguments.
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

std::string RenderStatement(std::string_view statement, const std::vector<CDbValue>& params) {
  std::string out;
  std::size_t next = 0;
  bool quoted = false;
  for (char c : statement) {
    // A doubled quote flips the flag twice, so it stays inside the text.
    if (c == '\'') quoted = !quoted;
    // Once the values run out, further marks are kept as "?".
    if (c != '?' || quoted || next >= params.size()) {
      out.push_back(c);
      continue;
    }
    const CDbValue& v = params[next++];
    if (const auto* s = std::get_if<std::string>(&v)) {
      out += "'" + SqlQuote(*s) + "'";
    } else if (const auto* i = std::get_if<int32_t>(&v)) {
      out += std::to_string(*i);
    } else if (const auto* l = std::get_if<int64_t>(&v)) {
      out += std::to_string(*l);
    } else if (const auto* d = std::get_if<double>(&v)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%f", *d);
      out += buf;
    } else if (const auto* t = std::get_if<CDbTime>(&v); t != nullptr && t->has_value()) {
      out += DateLiteral(**t, false, true);
    } else {
      out += "null";
    }
  }
  return out;
}

std::string EscapeLike(std::string_view text) {
  std::string out;
  // "50%!" becomes "50!%!!".
  for (char c : text) {
    if (c == '%' || c == '_' || c == '!') out.push_back('!');
    out.push_back(c);
  }
  return out;
}
