#include "webhall/pages/day_ratings.h"

#include <map>

#include "common/base/time_text.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/day_stats.h"

namespace webhall {

namespace {

using Names = std::vector<std::pair<std::string, std::string>>;

std::vector<RatingGroup> Group(const std::vector<RatingRow>& rows, const Names& names,
                               std::string RatingRow::*key) {
  std::vector<RatingGroup> out;
  std::map<std::string, std::size_t> at;
  for (const auto& [id, name] : names) {
    at[id] = out.size();
    out.push_back({id, name});
  }
  for (const RatingRow& r : rows) {
    if (r.score < 1 || r.score > 5 || (r.*key).empty()) continue;
    auto [it, added] = at.try_emplace(r.*key, out.size());
    if (added) out.push_back({r.*key, r.*key});
    RatingGroup& g = out[it->second];
    g.mean = (g.mean * g.count + r.score) / (g.count + 1);
    ++g.count;
    ++g.stars[r.score - 1];
  }
  std::erase_if(out, [](const RatingGroup& g) { return g.count == 0; });
  return out;
}

bool ReadNames(CADORecordset& rs, const char* statement, const char* id_col, const char* name_col,
               Names& out) {
  if (!rs.Open(statement)) return false;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string id, name;
    rs.GetFieldValue(id_col, id);
    rs.GetFieldValue(name_col, name);
    out.emplace_back(id, name);
  }
  return true;
}

}  // namespace

DayRatings ComputeDayRatings(const std::vector<RatingRow>& rows, const Names& counter_names,
                             const Names& staffer_names) {
  return {Group(rows, counter_names, &RatingRow::counter_id),
          Group(rows, staffer_names, &RatingRow::staffer_id)};
}

bool LoadDayRatings(CADODatabase& db, const std::string& date, DayRatings& out) {
  const std::time_t start = DayStart(date);
  if (start < 0) return false;
  Names counters, staffers;
  CADORecordset rs(&db);
  if (!ReadNames(rs, "select window_id, window_name_show from counter_msg order by window_id",
                 "window_id", "window_name_show", counters) ||
      !ReadNames(rs, "select work_id, work_name from staffer_msg order by work_id", "work_id",
                 "work_name", staffers)) {
    return false;
  }
  std::vector<RatingRow> rows;
  if (!rs.Open("select node_wnd_id, node_operator, node_eva_value from node_msg where "
               "node_time_eva >= ? and node_time_eva < ? and node_eva_value is not null",
               {CDbTime(start), CDbTime(qms::StartOfDay(start + 36 * 3600))})) {
    return false;
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    RatingRow r;
    std::string score;
    rs.GetFieldValue("node_wnd_id", r.counter_id);
    rs.GetFieldValue("node_operator", r.staffer_id);
    rs.GetFieldValue("node_eva_value", score);
    if (score.size() == 1) r.score = score[0] - '0';
    rows.push_back(std::move(r));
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
