// ReportQuery: the figures of a period — a day, a week, a month or any range of days — by queue,
// counter or staff member, from the daily rows of report_day, with the period of the same length
// just before it for comparison.
//
// How a range combines its days: counts (entries, served, unserved, ratings) are sums, the rating
// mean is the sum of the ratings over their count, and each median and 90th percentile is the mean
// of the days' values weighted by the days' counts (a day of 200 waits weighs twice a day of 100).
// That is the exact figure for a single day and an estimate for a range: close when the days are
// alike, and it needs no visit once node_msg has lost them.
//
// A thin handle on a CADODatabase, like the stores; one thread at a time. The statements read
// only, so a read-only connection serves.
#pragma once

#include <string>
#include <vector>

#include "common/db/db_status.h"
#include "common/reports/day_summary.h"

class CADODatabase;

namespace qms::reports {

enum class ReportGroup { kQueue, kCounter, kStaffer };
enum class ReportPeriod { kDay, kWeek, kMonth };

// "queue", "counter", "staffer".
const char* GroupKind(ReportGroup group);

struct PeriodRange {
  std::string from, to;  // "YYYY-MM-DD", both included
};

// The day itself; its week from Monday to Sunday; its calendar month.
PeriodRange PeriodOf(ReportPeriod period, const std::string& day);
// The calendar month before a calendar month; for any other range, the range of the same number
// of days that ends the day before `range` begins.
PeriodRange PreviousRange(const PeriodRange& range);
// Days in the range (0 when it is not one).
int DaysIn(const PeriodRange& range);

struct Figures {
  int days = 0;  // days with a row
  int entries = 0, served = 0, unserved = 0;
  Spread wait, service;  // over a range: count-weighted means of the days' values
  int rating_count = 0;
  double rating_mean = 0;  // 0 when there are no ratings
};

struct ReportLine {
  std::string key, name;
  Figures current, previous;
};

struct Report {
  ReportGroup group = ReportGroup::kQueue;
  PeriodRange range, previous;
  std::vector<ReportLine> lines;  // by key; a key of either period is listed
  Figures total, previous_total;  // all lines together, combined the same way
};

class ReportQuery {
 public:
  explicit ReportQuery(CADODatabase* db) : db_(db) {}

  // Refuses a range that is not one (a bad day text, `to` before `from`).
  CDbStatus Load(ReportGroup group, const PeriodRange& range, Report* out) const;

 private:
  CDbStatus LoadRange(ReportGroup group, const PeriodRange& range, Report* out,
                      bool previous) const;

  CADODatabase* db_;
};

// Combines daily figures as described above (what the report's statements compute); for
// callers that hold daily rows themselves.
Figures CombineDays(const std::vector<SummaryRow>& days);

}  // namespace qms::reports
