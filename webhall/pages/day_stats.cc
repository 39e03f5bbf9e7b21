/*
 * Computes one day's queue and counter figures from visit rows and writes them as JSON.
 * LoadDayStats finds the day's bounds, reads names and rows and passes them to ComputeDayStats,
 * which collects waits and services per queue and reduces them to spreads at the end. Days are
 * bounded by local midnights, so the process's time zone decides which rows belong to a day.
 */
#include "webhall/pages/day_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/base/percentile.h"
#include "common/db/ado_database.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"

namespace webhall {

namespace {
Spread SpreadOf(std::vector<double> values) {
  Spread s;
  s.count = static_cast<int>(values.size());
  // Without values the percentiles stay 0; the count of 0 tells this from a real zero.
  if (values.empty()) return s;
  s.p50 = qms::Percentile(values, 50);
  s.p90 = qms::Percentile(std::move(values), 90);
  return s;
}

json::object SpreadJson(const Spread& s) {
  return {{"n", s.count}, {"p50", std::llround(s.p50)}, {"p90", std::llround(s.p90)}};
}
}  // namespace

std::time_t DayStart(const std::string& date) {
  if (!IsDateText(date)) return -1;
  std::tm tm{};
  tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(date.substr(8, 2));
  // -1 lets mktime find out whether summer time applies on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

namespace {
std::time_t NextDayStart(std::time_t day_start) {
  std::tm tm{};
  localtime_r(&day_start, &tm);
  // mktime carries an overflowing day into the next month: 31 January becomes day 32, then 1
  // February. Adding 86400 seconds instead would miss midnight on days with a clock change.
  tm.tm_mday += 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}
}  // namespace

DayStats ComputeDayStats(const std::vector<qms::stores::HistoryVisit>& rows, std::time_t day_start,
                         const std::vector<std::pair<std::string, std::string>>& queue_names,
                         const std::vector<std::pair<std::string, std::string>>& counter_names) {
  DayStats out;
  const std::time_t day_end = NextDayStart(day_start);
  std::map<std::string, std::size_t> index;
  std::map<std::string, std::vector<double>> waits, services;
  // Finds the queue or appends it. The reference points into out.queues, so it holds only until
  // the next call that appends.
  auto queue_at = [&](const std::string& id, const std::string& name) -> QueueDay& {
    auto it = index.find(id);
    if (it != index.end()) return out.queues[it->second];
    index[id] = out.queues.size();
    QueueDay q;
    q.id = id;
    q.name = name.empty() ? id : name;
    out.queues.push_back(q);
    return out.queues.back();
  };
  // Entering the named queues first fixes their order and keeps those without visits in the
  // result, with zeros.
  for (const auto& [id, name] : queue_names) {
    if (id != "@Done") queue_at(id, name);
  }
  std::map<std::string, int> calls;
  for (const qms::stores::HistoryVisit& r : rows) {
    if (r.queue_id == "@Done" || r.queue_id.empty()) continue;
    if (r.enter < day_start || r.enter >= day_end) continue;
    QueueDay& q = queue_at(r.queue_id, "");
    ++q.entries;
    std::tm tm{};
    localtime_r(&r.enter, &tm);
    ++q.hours[tm.tm_hour];
    // A call of 0 means not called, and a call before the entry is left out, though the row still
    // counts as an entry. Entered 9:00, called 9:10 and left 9:25 gives a wait of 600 and a
    // service of 900 seconds.
    if (r.call != 0 && r.call >= r.enter) {
      waits[r.queue_id].push_back(static_cast<double>(r.call - r.enter));
      if (!r.counter_id.empty()) ++calls[r.counter_id];
      if (r.leave != 0 && r.leave >= r.call) {
        services[r.queue_id].push_back(static_cast<double>(r.leave - r.call));
      }
    }
  }
  for (QueueDay& q : out.queues) {
    // A queue without calls gets an empty list from the map here, and so a zero spread.
    q.wait = SpreadOf(waits[q.id]);
    q.service = SpreadOf(services[q.id]);
  }
  for (const auto& [id, name] : counter_names) {
    out.counter_names[id] = name;
    auto it = calls.find(id);
    out.calls.emplace_back(id, it == calls.end() ? 0 : it->second);
    // Taking out each listed counter leaves only ids missing from the table, which the loop below
    // appends in id order.
    if (it != calls.end()) calls.erase(it);
  }
  for (const auto& [id, n] : calls) out.calls.emplace_back(id, n);
  return out;
}

bool LoadDayStats(CADODatabase& db, const std::string& date, DayStats& out) {
  const std::time_t start = DayStart(date);
  if (start < 0) return false;
  const qms::stores::VisitHistoryStore history(&db);
  qms::stores::NameList queues, counters;
  std::vector<qms::stores::HistoryVisit> rows;
  if (!history.QueueNames(&queues) || !history.CounterNames(&counters) ||
      !history.LoadVisits(start, NextDayStart(start), &rows)) {
    return false;
  }
  // Assigned only after every read succeeded, so a failure leaves the caller's object as it was.
  // The date is set afterwards, as this assignment replaces the whole object.
  out = ComputeDayStats(rows, start, queues, counters);
  out.date = date;
  return true;
}

std::string DayStatsJson(const DayStats& s) {
  json::array queues, counters;
  for (const QueueDay& q : s.queues) {
    json::array hours;
    for (int h = 0; h < 24; ++h) hours.push_back(q.hours[h]);
    queues.push_back(json::object{{"id", Text(q.id)},
                                  {"name", Text(q.name)},
                                  {"entries", q.entries},
                                  {"hours", std::move(hours)},
                                  {"wait", SpreadJson(q.wait)},
                                  {"service", SpreadJson(q.service)}});
  }
  for (const auto& [id, calls] : s.calls) {
    auto name = s.counter_names.find(id);
    counters.push_back(
        json::object{{"id", Text(id)},
                     {"name", Text(name == s.counter_names.end() ? id : name->second)},
                     {"calls", calls}});
  }
  return Wire(json::object{
      {"date", Text(s.date)}, {"queues", std::move(queues)}, {"counters", std::move(counters)}});
}

}  // namespace webhall
