/*
 * Converts one result row of the outside query into an ExtRow. MapRow finds each WL_ column,
 * ValueText turns its typed value into text, and CleanText trims that text before it is stored or
 * parsed as a number or time. Going through text lets a column have whichever type the outside
 * database uses.
 */
#include "extimport/ext_row.h"

#include <strings.h>

#include <charconv>
#include <cmath>

#include "common/base/param_string.h"
#include "common/base/time_text.h"
#include "extimport/ext_settings.h"

namespace qms::extimport {

std::time_t NoTime() {
  return qms::MakeLocalTime(1970, 1, 1, 12, 0, 0);
}

// Drops one trailing dot and the blanks on either side of it: "1024." and " 1024 . " both give
// "1024", while "1024.." keeps one dot.
std::string CleanText(std::string_view text) {
  std::string_view t = qms::StripBlanks(text);
  if (!t.empty() && t.back() == '.') t.remove_suffix(1);
  return std::string(qms::StripBlanks(t));
}

std::string ValueText(const CDbValue& value) {
  struct Texter {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buf[64];
      // Writes the shortest text that reads back as the same double, so 1001.0 becomes "1001" and
      // 1001.5 stays "1001.5".
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr);
    }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const CDbTime& v) const { return v ? FormatTimeText(*v) : ""; }
  };
  return std::visit(Texter{}, value);
}

void MapRow(const std::string& query, const std::vector<std::string>& columns,
            const std::vector<CDbValue>& values, ExtRow* row, std::string* missing) {
  // The caller reuses the row, so without a state column the previous row's state carries over.
  const int previous_state = row->state;
  *row = ExtRow();
  row->state = previous_state;
  row->pre_time = NoTime();
  row->bespeak = NoTime();
  // Longer names first, so that "WL_QUEUE" is not taken for a part of "WL_QUEUE_MIN".
  auto read = [&](const char* name, std::string* text) -> bool {
    // The query is searched case-sensitively, the result columns are not. A name absent from the
    // query is not reported as missing.
    if (query.find(name) == std::string::npos) return false;
    for (std::size_t c = 0; c < columns.size() && c < values.size(); ++c) {
      if (strcasecmp(columns[c].c_str(), name) == 0) {
        *text = ValueText(values[c]);
        return true;
      }
    }
    if (!missing->empty()) *missing += ", ";
    *missing += name;
    return false;
  };
  std::string text;
  if (read("WL_INDEX", &text)) row->index = static_cast<int>(AtolLike(CleanText(text)));
  if (read("WL_ID", &text)) row->id = CleanText(text);
  if (read("WL_CARD", &text)) row->card = CleanText(text);
  if (read("WL_QUEUE", &text)) row->queue = CleanText(text);
  if (read("WL_QUEUE_MIN", &text)) row->queue_min = CleanText(text);
  if (read("WL_NAME", &text)) row->name = CleanText(text);
  int numbers = 0;
  if (read("WL_PRE_TIME", &text)) {
    const std::time_t t = ParseTimeValue(CleanText(text), &numbers);
    // Zero means no usable time: the NoTime() placeholder stays and has_pre_time is not set, so
    // the poller keeps its earlier pre-time.
    if (t != 0) {
      row->pre_time = t;
      row->has_pre_time = true;
    }
  }
  if (read("WL_BESPEAK", &text)) {
    const std::time_t t = ParseTimeValue(CleanText(text), &numbers);
    if (t != 0) row->bespeak = t;
  }
  if (read("WL_TYPE", &text)) row->type = CleanText(text);
  if (read("WL_STATE", &text)) row->state = static_cast<int>(AtolLike(CleanText(text)));
}

}  // namespace qms::extimport
