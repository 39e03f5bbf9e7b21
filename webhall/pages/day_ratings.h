// The dashboard's ratings of one day: the visitors' 1-5 stars per counter and per staff member,
// from the rated visit records (node_msg: node_eva_value, node_time_eva, node_wnd_id,
// node_operator), which the server writes with the client's score columns in one transaction and
// which keep the days before today as well; and the day's estimate accuracy (kept by webhall
// itself, WaitEstimates).
#pragma once

#include "webhall/pages/layer_guard.h"

#include <string>
#include <utility>
#include <vector>

#include "webhall/http/page_json.h"

#include "common/stores/visit_history_store.h"

class CADODatabase;

namespace webhall {

struct RatingGroup {
  std::string id, name;
  int count = 0;
  double mean = 0;
  int stars[5] = {};  // how many gave 1, 2, ... 5
};

struct DayRatings {
  std::vector<RatingGroup> counters, staffers;  // in the order of their tables, then any others
};

// Groups the rows; `counter_names` and `staffer_names` give order and names.
DayRatings ComputeDayRatings(const std::vector<qms::stores::VisitRating>& rows,
                             const std::vector<std::pair<std::string, std::string>>& counter_names,
                             const std::vector<std::pair<std::string, std::string>>& staffer_names);

// Reads the day's ratings and the names; false when a statement failed.
bool LoadDayRatings(CADODatabase& db, const std::string& date, DayRatings& out);

// [{"id","name","count","mean","stars":[n1..n5]}] for /api/ratings ({"counters":[..],
// "staffers":[..],"eta":{"count","mae_min","p90_min"}}, the accuracy today's only).
json::array DayRatingsJson(const std::vector<RatingGroup>& groups);

}  // namespace webhall
