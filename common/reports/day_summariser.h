// DaySummariser: writes the figures of finished days (day_summary.h) into report_day, kept for
// years, and marks each day summarised in report_days. Summarising a day replaces its rows in one
// transaction, so running it again gives the same rows and a failure leaves the old ones.
//
// A day's ratings live in client_pool, whose rows of earlier days the server deletes at start-up;
// its visits in node_msg, deleted after hold_day days. The server therefore summarises before
// either clean-up (SummariseFinishedDays), and a day summarised without its clients has visits but
// no ratings.
//
// A thin handle on a CADODatabase, like the stores: it opens transactions, so while it works it
// must be the connection's only user (the server calls it before its threads start).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "common/db/db_status.h"
#include "common/reports/day_summary.h"

class CADODatabase;
class CWlLog;

namespace qms::reports {

class DaySummariser {
 public:
  explicit DaySummariser(CADODatabase* db) : db_(db) {}

  // Reads the day's visits, ratings and names.
  CDbStatus Load(const std::string& day, DayInput* input,
                 std::vector<std::pair<std::string, std::string>>* names) const;
  // Summarises "YYYY-MM-DD" from the raw rows; *rows (when given) gets the number of rows written.
  // Refused, leaving the summary as it is, when the day is summarised with visits (ratings) and
  // its visit history (its clients' ratings) has been deleted since.
  CDbStatus SummariseDay(const std::string& day, int* rows = nullptr) const;
  // The days before the local day of `now` that have visit history but are not summarised,
  // oldest first.
  CDbStatus FindUnsummarisedDays(std::time_t now, std::vector<std::string>* days) const;

 private:
  CADODatabase* db_;
};

// Summarises every finished day not summarised yet; the days done in *days (when given). Stops
// at the first failure. Logs at level 2 what it summarised, at level 1 a failure; meant for the
// server's start-up (before the clean-up of client_pool and node_msg) and the day's end.
CDbStatus SummariseFinishedDays(CADODatabase& db, std::time_t now, CWlLog* log,
                                std::vector<std::string>* days = nullptr);

// "YYYY-MM-DD" of a local time, local midnight of such a text (-1 when it is not one), and the
// text of the day `n` days later (n may be negative).
std::string DayText(std::time_t t);
std::time_t DayStartOf(const std::string& day);
std::string AddDays(const std::string& day, int n);

}  // namespace qms::reports
