/*
 * Turns one day's visit ratings into a count, a mean and a star tally per counter and per staff
 * member. LoadDayRatings reads names and rows, ComputeDayRatings groups the same rows twice by a
 * different member, and DayRatingsJson writes either list.
 */
#include "webhall/pages/day_ratings.h"

#include <map>

#include "common/base/time_text.h"
#include "common/db/ado_database.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/day_stats.h"

namespace webhall {

namespace {

using qms::stores::NameList;

std::vector<RatingGroup> Group(const std::vector<qms::stores::VisitRating>& rows,
                               const NameList& names, std::string qms::stores::VisitRating::*key) {
  std::vector<RatingGroup> out;
  std::map<std::string, std::size_t> at;
  for (const auto& [id, name] : names) {
    at[id] = out.size();
    out.push_back({id, name});
  }
  for (const qms::stores::VisitRating& r : rows) {
    if (r.score < 1 || r.score > 5 || (r.*key).empty()) continue;
    // The index stored for a new id is the place the push_back below fills, so the two must stay
    // together. An id missing from the names serves as its own name.
    auto [it, added] = at.try_emplace(r.*key, out.size());
    if (added) out.push_back({r.*key, r.*key});
    RatingGroup& g = out[it->second];
    // Running mean, which needs the count from before this row: mean 5 of one rating, then a 2,
    // gives (5 * 1 + 2) / 2 = 3.5.
    g.mean = (g.mean * g.count + r.score) / (g.count + 1);
    ++g.count;
    ++g.stars[r.score - 1];
  }
  // Removed only now, because erasing earlier would shift the positions kept in the map.
  std::erase_if(out, [](const RatingGroup& g) { return g.count == 0; });
  return out;
}

}  // namespace

DayRatings ComputeDayRatings(const std::vector<qms::stores::VisitRating>& rows,
                             const NameList& counter_names, const NameList& staffer_names) {
  return {Group(rows, counter_names, &qms::stores::VisitRating::counter_id),
          Group(rows, staffer_names, &qms::stores::VisitRating::staffer_id)};
}

bool LoadDayRatings(CADODatabase& db, const std::string& date, DayRatings& out) {
  const std::time_t start = DayStart(date);
  if (start < 0) return false;
  const qms::stores::VisitHistoryStore history(&db);
  NameList counters, staffers;
  std::vector<qms::stores::VisitRating> rows;
  // 36 hours after midnight is around noon of the next day, even when a clock change makes the day
  // 23 or 25 hours long; StartOfDay then goes back to its midnight.
  if (!history.CounterNames(&counters) || !history.StafferNames(&staffers) ||
      !history.LoadRatings(start, qms::StartOfDay(start + 36 * 3600), &rows)) {
    return false;
  }
  out = ComputeDayRatings(rows, counters, staffers);
  return true;
}

json::array DayRatingsJson(const std::vector<RatingGroup>& groups) {
  json::array out;
  for (const RatingGroup& g : groups) {
    json::array stars;
    for (int n : g.stars) stars.push_back(n);
    out.push_back(json::object{{"id", Text(g.id)},
                               {"name", Text(g.name)},
                               {"count", g.count},
                               {"mean", g.mean},
                               {"stars", std::move(stars)}});
  }
  return out;
}

}  // namespace webhall
