// CDataFace: completing a visit and choosing the next queue of a client's route by priority,
// minimum, area, fullness and expected remaining work; refilling starving queues.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "qserver/core/data_face.h"

void CDataFace::CompleteVisit(CQClient& client, const CCategory* queue, const ConnectionPtr& c) {
  client.AddPassed(client.queue_id);
  if (queue != nullptr) client.AddPassed(queue->same_kind);
  // Only the passed list is written: the row may hold newer values than this copy (a follow-up tip
  // stored just before the visit ends).
  if (const CDbStatus s = clients_.SetPassed(client.id, client.passed); !s) {
    LogTo(log_, "CDataFace::CompleteVisit " + s.message(), 1);
  }
  std::string target = routing_.NextQueueOnRoute(&client, client.will_pass, client.passed,
                                                 queue != nullptr ? queue->area : std::string());
  if (target.empty()) target = CQClient::kDoneQueue;
  int position = -1;
  if (client.IsPriority() && target != CQClient::kDoneQueue) {
    position = queue_order_.PriorityPosition(target);
  }
  TransferClient(client.id, target, position, c);
}

int CDataFace::RefillQueue(std::string_view queue_id) {
  std::unique_ptr<CCategory> queue = config_reads_.GetCategory(queue_id);
  if (queue == nullptr || queue->attach.entries.empty()) return 0;
  int moved_total = 0;
  for (;;) {
    if (queue_order_.GetWaitingCount(queue->id) >= queue->min_count) break;
    int moved = 0;
    for (const CAttachCategory& entry : queue->attach.entries) {
      std::unique_ptr<CCategory> feeder = config_reads_.GetCategory(entry.id);
      if (feeder == nullptr || queue_order_.GetWaitingCount(feeder->id) <= feeder->min_count)
        continue;
      const int c = next_client_.GetFirstWaiting(feeder->id);
      if (c < 0) continue;
      // Only a transfer that took effect counts, so a refused one cannot repeat for ever.
      if (TransferClient(c, queue->id, -1, nullptr) < 0) continue;
      announcer_.AnnounceTransfer(feeder.get(), queue.get(), c);
      ++moved;
    }
    if (moved == 0) break;
    moved_total += moved;
  }
  return moved_total;
}
