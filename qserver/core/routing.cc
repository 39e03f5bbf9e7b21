// CRouting: the next queue of a client's route.
#include "qserver/core/routing.h"

#include <algorithm>

#include "common/base/param_string.h"

namespace {

// A maximum of 0 or less means no limit, so such a queue is never full.
bool Full(const CRouting::QueueLoad& q) {
  return q.max_count > 0 && q.count >= q.max_count;
}

}  // namespace

// Narrows the route in stages: passed ids are dropped, ids without a load are left out, and only
// the highest priority goes on to ChooseQueue. As fullness is looked at after priority, a full
// queue of priority 2 is still taken before an empty one of priority 1.
std::string CRouting::NextQueueOnRoute(const CQClient*, std::string_view route,
                                       std::string_view passed, std::string_view area) {
  std::vector<std::string> candidates, done;
  SplitText(route, ";", false, candidates);
  SplitText(passed, ";", false, done);
  std::erase_if(candidates, [&](const std::string& id) {
    return std::find(done.begin(), done.end(), id) != done.end();
  });
  std::vector<QueueLoad> loads;
  for (const std::string& id : candidates) {
    QueueLoad load;
    if (GetQueueLoad(id, load)) loads.push_back(std::move(load));
  }
  int top = 0;
  for (std::size_t i = 0; i < loads.size(); ++i) {
    if (i == 0 || loads[i].priority > top) top = loads[i].priority;
  }
  std::erase_if(loads, [top](const QueueLoad& q) { return q.priority != top; });
  const QueueLoad* chosen = ChooseQueue(loads, area);
  // The pointer leads into the local loads, so the id is copied out before they are destroyed.
  return chosen != nullptr ? chosen->queue_id : std::string();
}

// Combines two independent reads, either of which makes the queue known. With clients but no
// weights the defaults stay: priority 0, no area and no limits. With weights but no clients the
// total comes from second_doing by integer division, so 600 gives 6 and anything from 0 to 99
// gives 0.
bool CRouting::GetQueueLoad(std::string_view queue_id, QueueLoad& load) {
  const std::string id(queue_id);
  load = QueueLoad{};
  load.queue_id = id;
  bool found = false;
  std::vector<int32_t> seconds;
  if (order_.LoadServiceTimes(id, seconds)) {
    for (const int32_t doing : seconds) {
      load.total += doing;
      ++load.count;
      found = true;
    }
  }
  qms::stores::QueueWeights weights;
  bool queue_found = false;
  if (config_.LoadQueueWeights(id, weights, &queue_found) && queue_found) {
    load.area = weights.area;
    load.priority = weights.priority;
    load.max_count = weights.max_count;
    load.min_count = weights.min_count;
    // An empty queue weighs a hundredth of one client, so it beats any queue with a client.
    if (load.total == 0) load.total = weights.second_doing / 100;
    found = true;
  }
  return found;
}

// Tries ever weaker conditions and returns the lightest queue of the first one that some queue
// meets. The result points into `loads` and is valid only as long as that vector is unchanged.
const CRouting::QueueLoad* CRouting::ChooseQueue(const std::vector<QueueLoad>& loads,
                                                 std::string_view area) {
  auto lightest = [&](auto&& accept) -> const QueueLoad* {
    const QueueLoad* best = nullptr;
    for (const QueueLoad& q : loads) {
      // The strict comparison leaves a tie with the queue that stands earlier in the list, which
      // is route order for NextQueueOnRoute.
      if (accept(q) && (best == nullptr || q.total < best->total)) best = &q;
    }
    return best;
  };
  // A queue below its minimum wins whatever its area or total: one client of 300 with a minimum of
  // 2 beats a queue of total 50 without a minimum.
  if (auto* q =
          lightest([](const QueueLoad& l) { return l.min_count >= 1 && l.count < l.min_count; })) {
    return q;
  }
  if (auto* q = lightest(
          [&](const QueueLoad& l) { return (area.empty() || l.area == area) && !Full(l); })) {
    return q;
  }
  if (auto* q = lightest([](const QueueLoad& l) { return !Full(l); })) return q;
  return lightest([](const QueueLoad&) { return true; });
}
