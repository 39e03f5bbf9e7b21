/*
 * Condenses a day's visits and ratings into rows of report_day and finds the days that still need
 * it. SummariseFinishedDays drives the run: it asks FindUnsummarisedDays for the open days and
 * passes each to SummariseDay, which loads, checks, computes and stores. The entry in report_days
 * marks a day as done and is written in the same transaction as the rows, so a day that fails is
 * found again by the next run. Days travel as "YYYY-MM-DD" texts in local time.
 */
#include "common/reports/day_summariser.h"

#include <algorithm>
#include <cstdio>

#include "common/base/time_text.h"
#include "common/base/wl_log.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/transaction.h"
#include "common/stores/visit_history_store.h"

namespace qms::reports {
namespace {

std::string ReadText(const CADORecordset& rs, const char* column) {
  std::string s;
  rs.GetFieldValue(column, s);
  return s;
}

CDbStatus Failed(const CADORecordset& rs) {
  return CDbStatus(rs.last_error());
}

}  // namespace

std::string DayText(std::time_t t) {
  const std::tm tm = qms::LocalTime(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Returns -1 for anything but an exact "YYYY-MM-DD". The extra %c catches leftover characters:
// "2024-1-005" has ten characters, but its last 5 makes sscanf return 4. The final comparison
// refuses dates that the calendar moves elsewhere.
std::time_t DayStartOf(const std::string& day) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 ||
      y < 1970 || m < 1 || m > 12 || d < 1 || d > 31) {
    return -1;
  }
  const std::time_t t = qms::MakeLocalTime(y, m, d);
  return DayText(t) == day ? t : -1;  // 2024-02-30 is no day
}

std::string AddDays(const std::string& day, int n) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(day.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return {};
  // Noon keeps a day's arithmetic clear of daylight-saving changes.
  return DayText(qms::MakeLocalTime(y, m, d + n, 12));
}

CDbStatus DaySummariser::Load(const std::string& day, DayInput* input,
                              std::vector<std::pair<std::string, std::string>>* names) const {
  const std::time_t start = DayStartOf(day);
  if (start < 0) return CDbStatus(CADOException(-1, "not a day: " + day));
  // The end is the start of the next day and not start plus 24 hours, because a day with a clock
  // change lasts 23 or 25 hours. It is outside the range, so a client entering at midnight counts
  // once.
  const std::time_t end = DayStartOf(AddDays(day, 1));
  const CDbTime from(start), to(end);
  input->day = day;
  input->visits.clear();
  input->ratings.clear();
  names->clear();
  const qms::stores::VisitHistoryStore history(db_);
  if (CDbStatus s = history.LoadVisits(start, end, &input->visits); !s) {
    return s;
  }
  CADORecordset rs(db_);
  // A rating belongs to the day on which the client entered, so the same bounds apply as for the
  // visits.
  if (!rs.Open("select c_id, c_score_value, c_score_counter, c_score_staffer from client_pool "
               "where c_time_enter >= ? and c_time_enter < ? and c_score_value is not null",
               {from, to})) {
    return Failed(rs);
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    Rating r;
    rs.GetFieldValue("c_id", r.client_id);
    r.value = ReadText(rs, "c_score_value");
    r.counter_id = ReadText(rs, "c_score_counter");
    r.staffer_id = ReadText(rs, "c_score_staffer");
    input->ratings.push_back(std::move(r));
  }
  using Load = CDbStatus (qms::stores::VisitHistoryStore::*)(qms::stores::NameList*) const;
  const std::pair<const char*, Load> tables[] = {
      {kQueueKind, &qms::stores::VisitHistoryStore::QueueNames},
      {kCounterKind, &qms::stores::VisitHistoryStore::CounterNames},
      {kStafferKind, &qms::stores::VisitHistoryStore::StafferNames},
  };
  for (const auto& [kind, load] : tables) {
    qms::stores::NameList list;
    if (CDbStatus s = (history.*load)(&list); !s) return s;
    for (const auto& [id, name] : list) {
      // The kind in front of the id keeps a queue and a counter with the same id apart. Entries
      // without a name are left out.
      if (!name.empty()) names->emplace_back(std::string(kind) + ":" + id, name);
    }
  }
  return CDbStatus();
}

CDbStatus DaySummariser::SummariseDay(const std::string& day, int* rows_written) const {
  DayInput input;
  std::vector<std::pair<std::string, std::string>> names;
  if (CDbStatus s = Load(day, &input, &names); !s) return s;
  // A summary is never replaced by a poorer one: once the history or the clients of the day
  // are deleted, summarising it again would lose what they gave.
  CADORecordset rs(db_);
  // Sums without grouping return one row even when the day has no summary yet; both values start
  // at 0 for that case.
  if (!rs.Open("select sum(r_entries) as e, sum(r_rating_n) as r from report_day where r_day=?",
               {day})) {
    return Failed(rs);
  }
  double entries = 0, ratings = 0;
  rs.GetFieldValue("e", entries);
  rs.GetFieldValue("r", ratings);
  rs.Close();
  // Each source is checked by itself: with 40 stored entries and no visits loaded the day is
  // refused, even if its ratings are still there. A day without stored sums passes.
  if ((entries > 0 && input.visits.empty()) || (ratings > 0 && input.ratings.empty())) {
    return CDbStatus(
        CADOException(-1, "the " + std::string(input.visits.empty() ? "visit history" : "clients") +
                              " of " + day + " have been deleted; its summary is kept as it is"));
  }
  const std::vector<SummaryRow> rows = ComputeDaySummary(input, names);
  // Old rows go and new ones come in one transaction, so a reader or a failure does not meet a
  // half-written day. The early returns below all leave before Commit.
  CTransaction tx(*db_);
  if (!tx.ok()) return CDbStatus(db_->last_error());
  if (CDbStatus s = qms::db::Exec(*db_, "delete from report_day where r_day=?", {day}); !s) {
    return s;
  }
  if (CDbStatus s = qms::db::Exec(*db_, "delete from report_days where d_day=?", {day}); !s) {
    return s;
  }
  for (const SummaryRow& r : rows) {
    CDbStatus s = qms::db::Exec(
        *db_,
        "insert into report_day (r_day, r_kind, r_key, r_name, r_entries, r_served, r_unserved, "
        "r_wait_n, r_wait_p50, r_wait_p90, r_service_n, r_service_p50, r_service_p90, "
        "r_rating_n, r_rating_sum) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {r.day, r.kind, r.key, r.name, r.entries, r.served, r.unserved, r.wait.count, r.wait.p50,
         r.wait.p90, r.service.count, r.service.p50, r.service.p90, r.rating_count, r.rating_sum});
    if (!s) return s;
  }
  // Written even when there are no rows, because this entry, and not report_day, is what
  // FindUnsummarisedDays looks at.
  if (CDbStatus s = qms::db::Exec(
          *db_, "insert into report_days (d_day, d_visits, d_made) values (?, ?, ?)",
          {day, static_cast<int32_t>(input.visits.size()), CDbTime(std::time(nullptr))});
      !s) {
    return s;
  }
  if (!tx.Commit()) return CDbStatus(db_->last_error());
  if (rows_written != nullptr) *rows_written = static_cast<int>(rows.size());
  return CDbStatus();
}

CDbStatus DaySummariser::FindUnsummarisedDays(std::time_t now,
                                              std::vector<std::string>* days) const {
  days->clear();
  const std::time_t today = qms::StartOfDay(now);
  CADORecordset rs(db_);
  if (!rs.Open("select d_day from report_days", {})) return Failed(rs);
  std::vector<std::string> done;
  for (; !rs.IsEOF(); rs.MoveNext()) done.push_back(ReadText(rs, "d_day"));
  // binary_search below needs sorted input, and the query asks for no order.
  std::sort(done.begin(), done.end());
  // From one day with history to the next: one indexed look-up per day that has any. Enter
  // times before 2000 are "no time" and belong to no day.
  const qms::stores::VisitHistoryStore history(db_);
  std::time_t from = qms::stores::kNoTimeBefore;
  for (;;) {
    std::time_t first = 0;
    if (CDbStatus s = history.FirstEntered(from, today, &first); !s) return s;
    if (first == 0) break;
    const std::string day = DayText(first);
    if (!std::binary_search(done.begin(), done.end(), day)) days->push_back(day);
    // Continues at the start of the following day, so a first visit on 2024-03-04 at 15:20 leads
    // to a search from 2024-03-05 00:00. Each pass moves forward, which ends the loop and yields
    // the days in ascending order.
    from = DayStartOf(AddDays(day, 1));
  }
  return CDbStatus();
}

// Works from the oldest day on and stops at the first failure. Days before it are already
// committed and stay listed in done, which may be null; the rest wait for the next run.
CDbStatus SummariseFinishedDays(CADODatabase& db, std::time_t now, CWlLog* log,
                                std::vector<std::string>* done) {
  DaySummariser summariser(&db);
  std::vector<std::string> days;
  if (done != nullptr) done->clear();
  CDbStatus s = summariser.FindUnsummarisedDays(now, &days);
  if (!s) {
    LogTo(log, "日报汇总失败：" + s.message(), 1);
    return s;
  }
  for (const std::string& day : days) {
    int rows = 0;
    s = summariser.SummariseDay(day, &rows);
    if (!s) {
      LogTo(log, "日报汇总失败，" + day + "：" + s.message(), 1);
      return s;
    }
    LogTo(log, "日报汇总：" + day + "，" + std::to_string(rows) + " 行", 2);
    if (done != nullptr) done->push_back(day);
  }
  return CDbStatus();
}

}  // namespace qms::reports
