// CDataFace: completing a visit and choosing the next queue of a client's route by priority,
// minimum, area, fullness and expected remaining work; refilling starving queues.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "qserver/core/data_face.h"

namespace {

CWlCmdMsg TransferCommand(CWlLog* log, int client_id, const std::string& target,
                          const std::string& position) {
  CWlCmdMsg m(log);
  m.cmd_name = "Transfer";
  m.cmd_data = std::to_string(client_id);
  m.P1 = target;
  m.P2 = position;
  return m;
}

bool Full(const CDataFace::QueueLoad& q) {
  return q.max_count > 0 && q.count >= q.max_count;
}

}  // namespace

void CDataFace::CompleteVisit(CQClient& client, const CCategory* queue, const ConnectionPtr& c) {
  client.AddPassed(client.queue_id);
  if (queue != nullptr) client.AddPassed(queue->same_kind);
  // Only the passed list is written: the row may hold newer values than this copy (a follow-up tip
  // stored just before the visit ends).
  if (const CDbStatus s = clients_.SetPassed(client.id, client.passed); !s) {
    LogTo(log_, "CDataFace::CompleteVisit " + s.message(), 1);
  }
  std::string target = NextQueueOnRoute(&client, client.will_pass, client.passed,
                                        queue != nullptr ? queue->area : std::string());
  if (target.empty()) target = CQClient::kDoneQueue;
  std::string position = "-1";
  if (client.IsPriority() && target != CQClient::kDoneQueue) {
    position = std::to_string(queue_order_.PriorityPosition(target));
  }
  p_transfer_qclient(TransferCommand(log_, client.id, target, position), c);
}

std::string CDataFace::NextQueueOnRoute(const CQClient*, std::string_view route,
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
  return chosen != nullptr ? chosen->queue_id : std::string();
}

bool CDataFace::GetQueueLoad(std::string_view queue_id, QueueLoad& load) {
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

const CDataFace::QueueLoad* CDataFace::ChooseQueue(const std::vector<QueueLoad>& loads,
                                                   std::string_view area) {
  auto lightest = [&](auto&& accept) -> const QueueLoad* {
    const QueueLoad* best = nullptr;
    for (const QueueLoad& q : loads) {
      if (accept(q) && (best == nullptr || q.total < best->total)) best = &q;
    }
    return best;
  };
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

int CDataFace::RefillQueue(std::string_view queue_id) {
  std::unique_ptr<CCategory> queue = GetCategory(queue_id);
  if (queue == nullptr || queue->attach.entries.empty()) return 0;
  int moved_total = 0;
  for (;;) {
    if (queue_order_.GetWaitingCount(queue->id) >= queue->min_count) break;
    int moved = 0;
    for (const CAttachCategory& entry : queue->attach.entries) {
      std::unique_ptr<CCategory> feeder = GetCategory(entry.id);
      if (feeder == nullptr || queue_order_.GetWaitingCount(feeder->id) <= feeder->min_count)
        continue;
      const int c = GetFirstWaiting(feeder->id);
      if (c < 0) continue;
      // Only a transfer that took effect counts, so a refused one cannot repeat for ever.
      if (p_transfer_qclient(TransferCommand(log_, c, queue->id, "-1"), nullptr) < 0) continue;
      AnnounceTransfer(feeder.get(), queue.get(), c);
      ++moved;
    }
    if (moved == 0) break;
    moved_total += moved;
  }
  return moved_total;
}

std::pair<std::string, int> CDataFace::GetCounterCurWorking(std::string_view counter_id) {
  std::pair<std::string, int> result{{}, -1};
  try {
    std::unique_ptr<CCounter> counter = GetCounter(counter_id);
    if (counter == nullptr) return result;
    result.first = counter->cur_staffer;
    int32_t id = -1;
    if (!result.first.empty() && clients_.FindServedBy(result.first, &id)) result.second = id;
  } catch (const std::exception& e) {
    LogTo(log_, "CDataFace::GetCounterCurWorking 发生异常", 1);
    LogTo(log_, std::string("  ") + e.what(), 1);
  }
  return result;
}
