/*
 * Combines the daily summary rows of a range, and of the range before it, into one report with a
 * line per key. Load() works out the previous range and runs LoadRange() twice on the same Report:
 * the first run creates the lines, the second fills in their previous figures, adds keys seen only
 * then and sorts. A percentile over several days is the mean of the daily ones weighted by their
 * sample counts, since the summaries hold no single samples. CombineDays() does in memory the
 * arithmetic that LoadRange() leaves to SQL, so the two must change together.
 */
#include "common/reports/report_query.h"

#include <algorithm>
#include <map>

#include "common/base/time_text.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/reports/day_summariser.h"

namespace qms::reports {
namespace {

// The sums a range's figures are made of.
struct Sums {
  int days = 0;
  // Doubles, because the database's sums are read as such through Number(); ToFigures() turns the
  // counts into whole numbers.
  double entries = 0, served = 0, unserved = 0;
  double wait_n = 0, wait_50 = 0, wait_90 = 0;
  double service_n = 0, service_50 = 0, service_90 = 0;
  double rating_n = 0, rating_sum = 0;

  // Leaves days out on purpose: three queues open on the same day are one day, not three.
  // LoadRange() counts the total's days with a query of its own.
  void Add(const Sums& o) {
    entries += o.entries;
    served += o.served;
    unserved += o.unserved;
    wait_n += o.wait_n;
    wait_50 += o.wait_50;
    wait_90 += o.wait_90;
    service_n += o.service_n;
    service_50 += o.service_50;
    service_90 += o.service_90;
    rating_n += o.rating_n;
    rating_sum += o.rating_sum;
  }

  // Divides the weighted sums by their counts: 10 waits with median 60 and 30 with median 100 give
  // (600 + 3000) / 40 = 90. Without samples the result is 0 instead of a division by zero.
  Figures ToFigures() const {
    Figures f;
    f.days = days;
    f.entries = static_cast<int>(entries);
    f.served = static_cast<int>(served);
    f.unserved = static_cast<int>(unserved);
    f.wait = {static_cast<int>(wait_n), wait_n > 0 ? wait_50 / wait_n : 0,
              wait_n > 0 ? wait_90 / wait_n : 0};
    f.service = {static_cast<int>(service_n), service_n > 0 ? service_50 / service_n : 0,
                 service_n > 0 ? service_90 / service_n : 0};
    f.rating_count = static_cast<int>(rating_n);
    f.rating_mean = rating_n > 0 ? rating_sum / rating_n : 0;
    return f;
  }
};

double Number(const CADORecordset& rs, const char* column) {
  double v = 0;
  rs.GetFieldValue(column, v);
  return v;
}

// Once both texts are known to be days, comparing them as strings orders them by date, as
// YYYY-MM-DD has fixed widths.
bool ValidRange(const PeriodRange& r) {
  return DayStartOf(r.from) >= 0 && DayStartOf(r.to) >= 0 && r.from <= r.to;
}

}  // namespace

const char* GroupKind(ReportGroup group) {
  switch (group) {
    case ReportGroup::kCounter:
      return kCounterKind;
    case ReportGroup::kStaffer:
      return kStafferKind;
    case ReportGroup::kQueue:
      break;
  }
  return kQueueKind;
}

PeriodRange PeriodOf(ReportPeriod period, const std::string& day) {
  const std::time_t start = DayStartOf(day);
  // The empty range fails ValidRange(), so DaysIn() gives 0 for it and Load() refuses it.
  if (start < 0) return {};
  const std::tm tm = qms::LocalTime(start);
  switch (period) {
    case ReportPeriod::kWeek: {
      // tm_wday counts from Sunday as 0; this turns Monday into 0, Wednesday into 2 and Sunday
      // into 6, so a Sunday closes its week.
      const int from_monday = (tm.tm_wday + 6) % 7;
      const std::string monday = AddDays(day, -from_monday);
      return {monday, AddDays(monday, 6)};
    }
    case ReportPeriod::kMonth: {
      const std::string first = day.substr(0, 8) + "01";
      // The day before the first of the next month.
      const std::string next = DayText(qms::MakeLocalTime(tm.tm_year + 1900, tm.tm_mon + 2, 1, 12));
      // tm_mon counts from 0, so tm_mon + 2 is the number of the next month: a day in February
      // 2024 gives 2024-03-01, less one day 2024-02-29. December gives 13, which MakeLocalTime has
      // to carry into January.
      return {first, AddDays(next, -1)};
    }
    case ReportPeriod::kDay:
      break;
  }
  return {day, day};
}

int DaysIn(const PeriodRange& range) {
  if (!ValidRange(range)) return 0;
  int n = 1;
  // Both ends count, so a range of one day gives 1. Stepping by calendar day takes care of month
  // lengths and leap years.
  for (std::string d = range.from; d < range.to; d = AddDays(d, 1)) ++n;
  return n;
}

PeriodRange PreviousRange(const PeriodRange& range) {
  const int n = DaysIn(range);
  if (n == 0) return {};
  // A calendar month is compared with the calendar month before it, whatever their lengths.
  if (range.from.ends_with("-01") && PeriodOf(ReportPeriod::kMonth, range.from).to == range.to) {
    // The day before the first lies in the month wanted: from 2024-03-01 it is 2024-02-29, which
    // gives all of February.
    return PeriodOf(ReportPeriod::kMonth, AddDays(range.from, -1));
  }
  // The same number of days, ending just before the range: 2024-03-04 to 2024-03-10 gives
  // 2024-02-26 to 2024-03-03.
  return {AddDays(range.from, -n), AddDays(range.from, -1)};
}

// Counts each row as one day, so the rows should be those of a single key, one per day.
Figures CombineDays(const std::vector<SummaryRow>& days) {
  Sums s;
  for (const SummaryRow& r : days) {
    ++s.days;
    s.entries += r.entries;
    s.served += r.served;
    s.unserved += r.unserved;
    s.wait_n += r.wait.count;
    s.wait_50 += r.wait.p50 * r.wait.count;
    s.wait_90 += r.wait.p90 * r.wait.count;
    s.service_n += r.service.count;
    s.service_50 += r.service.p50 * r.service.count;
    s.service_90 += r.service.p90 * r.service.count;
    s.rating_n += r.rating_count;
    s.rating_sum += r.rating_sum;
  }
  return s.ToFigures();
}

CDbStatus ReportQuery::Load(ReportGroup group, const PeriodRange& range, Report* out) const {
  // Checked before *out is reset, so a refused range leaves the caller's report as it was.
  if (!ValidRange(range)) {
    return CDbStatus(CADOException(-1, "not a range of days: " + range.from + " to " + range.to));
  }
  *out = Report();
  out->group = group;
  out->range = range;
  out->previous = PreviousRange(range);
  if (CDbStatus s = LoadRange(group, out->range, out, false); !s) return s;
  return LoadRange(group, out->previous, out, true);
}

CDbStatus ReportQuery::LoadRange(ReportGroup group, const PeriodRange& range, Report* out,
                                 bool previous) const {
  CADORecordset rs(db_);
  const std::vector<CDbValue> params = {std::string(GroupKind(group)), range.from, range.to};
  // A key has one row per day and kind, which makes count(*) its number of days. Each row keeps
  // the name of its own day, so after a renaming max() settles on one of them.
  if (!rs.Open("select r_key as k, max(r_name) as n, count(*) as d, sum(r_entries) as e, "
               "sum(r_served) as s, sum(r_unserved) as u, sum(r_wait_n) as wn, "
               "sum(r_wait_p50 * r_wait_n) as w50, sum(r_wait_p90 * r_wait_n) as w90, "
               "sum(r_service_n) as sn, sum(r_service_p50 * r_service_n) as s50, "
               "sum(r_service_p90 * r_service_n) as s90, sum(r_rating_n) as rn, "
               "sum(r_rating_sum) as rs from report_day where r_kind = ? and r_day >= ? and "
               "r_day <= ? group by r_key order by r_key",
               params)) {
    return CDbStatus(rs.last_error());
  }
  std::map<std::string, std::size_t> index;
  // Empty on the first run; on the second it finds the lines already made. It holds positions
  // because push_back may move the lines in memory.
  for (std::size_t i = 0; i < out->lines.size(); ++i) index[out->lines[i].key] = i;
  Sums total;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string key, name;
    rs.GetFieldValue("k", key);
    rs.GetFieldValue("n", name);
    Sums s;
    s.days = static_cast<int>(Number(rs, "d"));
    s.entries = Number(rs, "e");
    s.served = Number(rs, "s");
    s.unserved = Number(rs, "u");
    s.wait_n = Number(rs, "wn");
    s.wait_50 = Number(rs, "w50");
    s.wait_90 = Number(rs, "w90");
    s.service_n = Number(rs, "sn");
    s.service_50 = Number(rs, "s50");
    s.service_90 = Number(rs, "s90");
    s.rating_n = Number(rs, "rn");
    s.rating_sum = Number(rs, "rs");
    total.Add(s);
    auto it = index.find(key);
    if (it == index.end()) {
      it = index.emplace(key, out->lines.size()).first;
      // A key met only in the previous range keeps zeros as its current figures, and the other way
      // round.
      out->lines.push_back({key, name, {}, {}});
    }
    (previous ? out->lines[it->second].previous : out->lines[it->second].current) = s.ToFigures();
  }
  // Days are counted across the keys here, each once, for the total line.
  if (!rs.Open("select count(distinct r_day) as d from report_day where r_kind = ? and "
               "r_day >= ? and r_day <= ?",
               params)) {
    return CDbStatus(rs.last_error());
  }
  if (!rs.IsEOF()) total.days = static_cast<int>(Number(rs, "d"));
  (previous ? out->previous_total : out->total) = total.ToFigures();
  if (previous) {
    // Lines added by the second run stand at the end until now. Sorting here also makes the order
    // independent of the database's collation.
    std::sort(out->lines.begin(), out->lines.end(),
              [](const ReportLine& a, const ReportLine& b) { return a.key < b.key; });
  }
  return CDbStatus();
}

}  // namespace qms::reports
