/*
 * Turns a day's raw visits and ratings into summary rows, gathering them in a map whose key order
 * becomes the order of the output. The visit pass counts, collects waiting and service times, and
 * notes which queue each client was in when a counter last called. The rating pass looks that note
 * up to credit a queue, so it has to come second. Medians and 90th percentiles are worked out
 * last, when the samples are complete.
 */
#include "common/reports/day_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "common/base/percentile.h"

namespace qms::reports {
namespace {

// A row being built, with its raw samples: a percentile needs the values themselves, not running
// sums.
struct Collect {
  SummaryRow row;
  std::vector<double> waits, services;
};

// Sorts the caller's vector in place. No samples give count 0 with zero percentiles, so the count
// tells "no data" from a real zero.
Spread SpreadOf(std::vector<double>& values) {
  Spread s;
  s.count = static_cast<int>(values.size());
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.p50 = Percentile(values, 50);
  s.p90 = Percentile(values, 90);
  return s;
}

}  // namespace

bool RatingNumber(const std::string& value, double* out) {
  if (value.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  // strtod stops at the first character it cannot use, so "4x" leaves end short and is refused;
  // "inf" and "nan" parse but are not finite. *out keeps its old value on refusal.
  if (end != value.c_str() + value.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::vector<SummaryRow> ComputeDaySummary(
    const DayInput& input, const std::vector<std::pair<std::string, std::string>>& names) {
  const std::map<std::string, std::string> name_of(names.begin(), names.end());
  // Ordered by kind (queue, counter, staffer), then id.
  std::map<std::tuple<int, std::string>, Collect> rows;
  auto at = [&](int order, const char* kind, const std::string& key) -> Collect& {
    Collect& c = rows[{order, key}];
    // An empty kind marks an entry operator[] has just made. References into a std::map survive
    // later insertions, which the pointers held in places rely on.
    if (c.row.kind.empty()) {
      c.row.day = input.day;
      c.row.kind = kind;
      c.row.key = key;
      auto name = name_of.find(std::string(kind) + ":" + key);
      c.row.name = name == name_of.end() ? key : name->second;
    }
    return c;
  };
  // Where the client was called at a counter: the queue of that call (the latest one).
  std::map<std::pair<int, std::string>, const Visit*> called_at;
  for (const Visit& v : input.visits) {
    if (v.queue_id.empty() || v.queue_id == "@Done" || v.enter == 0) continue;
    Collect& q = at(0, kQueueKind, v.queue_id);
    ++q.row.entries;
    // A call before the entry counts as no call: enter 100 with call 90 is unserved, not a wait of
    // -10.
    const bool called = v.call != 0 && v.call >= v.enter;
    if (!called) {
      ++q.row.unserved;
      continue;
    }
    const double wait = static_cast<double>(v.call - v.enter);
    const bool left = v.leave != 0 && v.leave >= v.call;
    const double service = static_cast<double>(v.leave - v.call);
    std::vector<Collect*> places = {&q};
    if (!v.counter_id.empty()) {
      places.push_back(&at(1, kCounterKind, v.counter_id));
      const Visit*& last = called_at[{v.client_id, v.counter_id}];
      // On equal call times the later row wins. The pointer refers into input.visits, which
      // outlives the map.
      if (last == nullptr || last->call <= v.call) last = &v;
    }
    if (!v.staffer_id.empty()) places.push_back(&at(2, kStafferKind, v.staffer_id));
    for (Collect* c : places) {
      // The queue's entry was counted before the call was checked; counters and staffers are
      // counted here, among called visits.
      if (c != &q) ++c->row.entries;
      ++c->row.served;
      c->waits.push_back(wait);
      if (left) c->services.push_back(service);
    }
  }
  for (const Rating& r : input.ratings) {
    double value = 0;
    if (!RatingNumber(r.value, &value)) continue;
    std::vector<Collect*> places;
    if (!r.counter_id.empty()) {
      places.push_back(&at(1, kCounterKind, r.counter_id));
      auto visit = called_at.find({r.client_id, r.counter_id});
      // If that counter has no recorded call of the client, the rating still counts for the
      // counter and staffer, but for no queue.
      if (visit != called_at.end()) places.push_back(&at(0, kQueueKind, visit->second->queue_id));
    }
    if (!r.staffer_id.empty()) places.push_back(&at(2, kStafferKind, r.staffer_id));
    for (Collect* c : places) {
      ++c->row.rating_count;
      c->row.rating_sum += value;
    }
  }
  std::vector<SummaryRow> out;
  out.reserve(rows.size());
  for (auto& [order, c] : rows) {
    c.row.wait = SpreadOf(c.waits);
    c.row.service = SpreadOf(c.services);
    out.push_back(std::move(c.row));
  }
  return out;
}

}  // namespace qms::reports
