// ClientMoves: transfers, completed visits, refills.
#include "qserver/core/client_moves.h"

#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/guarded_step.h"
#include "qserver/core/logged_status.h"

qms::Result<int> ClientMoves::TransferClient(int32_t id, std::string_view target_id, int position,
                                             const PeerPtr& c, std::string_view named_as) {
  LogTo(log_, "开始进行转移", 5);
  const std::string shown = named_as.empty() ? std::to_string(id) : std::string(named_as);
  // Below -1 there is no place: such a position, like one past the last, means after the last.
  if (position < -1) position = -1;
  qms::Result<int> moved = qms::Outcome::Fail("转移时发生异常");
  GuardedStep(log_, s_.command, "CDataFace::p_transfer_qclient 发生错误，cmd=" + shown, [&] {
    std::unique_ptr<CCategory> target = s_.config_reads.GetCategory(target_id);
    if (target == nullptr) {
      CWlDataMsg refusal;
      refusal.err = kErrNoClient;
      refusal.msg = "找不到对应队列";
      std::string text;
      if (c != nullptr && refusal.to_xml(text, log_)) out_.SendText(c, text);
      LogTo(log_,
            "CDataFace::p_transfer_qclient 转移的目标队列不存在 queue_id=" + std::string(target_id),
            1);
      moved = qms::Outcome::Fail("找不到对应队列");
      return;
    }
    std::unique_ptr<CQClient> client = s_.clients.Load(id);
    if (client == nullptr) {
      LogTo(log_, "CDataFace::p_transfer_qclient 发生错误，找不到客户:" + shown, 1);
      moved = qms::Outcome::Fail("找不到客户");
      return;
    }
    const std::string old_queue = client->queue_id;
    const char* where = "CDataFace::p_transfer_qclient";
    bool stored;
    if (old_queue != target->id) {
      const double key = s_.order.GetFloat(target->id, position);
      const std::time_t enter = std::time(nullptr);
      stored =
          LoggedStatus(log_, where,
                       s_.clients.MoveToQueue(id, target->id, key, enter, target->second_doing))
              .ok();
      client->key = key;
      client->time_enter = enter;
    } else {
      // The client's own row must not count while its new place is found; its enter time stays.
      stored = LoggedStatus(log_, where, s_.clients.SetQueue(id, "")).ok();
      const double key = s_.order.GetFloat(target->id, position);
      stored =
          stored && LoggedStatus(log_, where, s_.clients.PlaceInQueue(id, target->id, key)).ok();
      // The client goes back to its queue rather than staying in none.
      if (!stored) (void)LoggedStatus(log_, where, s_.clients.SetQueue(id, old_queue));
      client->key = key;
    }
    if (!stored) {
      LogTo(log_, "CDataFace::p_transfer_qclient 发生错误，cmd=" + shown, 1);
      moved = qms::Outcome::Fail("转移未能保存");
      return;
    }
    // The record now holds what the row holds.
    client->queue_id = target->id;
    client->cur_staffer.clear();
    OnClientTransfer(*client, old_queue);
    s_.announcer.SendQueueWaitCounts();
    LogTo(log_, "开始进行转移-完毕", 5);
    moved = id;
  });
  return moved;
}

void ClientMoves::OnClientTransfer(const CQClient& client, const std::string& old_queue) {
  LogTo(log_, "客户转移后的处理", 5);
  const std::string& new_queue = client.queue_id;
  std::string text;
  if (CWlClientTransferMsg(&client, new_queue, old_queue, s_.order.GetClientIndex(client))
          .to_xml(text, log_)) {
    out_.SendToKind(PeerKind::kCaller, text);
    out_.SendToKind(PeerKind::kConsole, text);
  }
  if (old_queue != new_queue) {
    follow_ups_.node_leave(client.id, old_queue);
    if (new_queue != CQClient::kDoneQueue) follow_ups_.node_enter(client, new_queue, true);
  }
  if (old_queue != CQClient::kDoneQueue) follow_ups_.list_changed(old_queue);
  if (new_queue != CQClient::kDoneQueue) follow_ups_.list_changed(new_queue);
  LogTo(log_, "客户转移后的处理-完毕", 5);
}

void ClientMoves::CompleteVisit(CQClient& client, const CCategory* queue, const PeerPtr& c) {
  client.AddPassed(client.queue_id);
  if (queue != nullptr) client.AddPassed(queue->same_kind);
  // Only the passed list is written: the row may hold newer values than this copy (a follow-up tip
  // stored just before the visit ends).
  if (const CDbStatus s = s_.clients.SetPassed(client.id, client.passed); !s) {
    LogTo(log_, "CDataFace::CompleteVisit " + s.message(), 1);
  }
  std::string target = s_.routing.NextQueueOnRoute(&client, client.will_pass, client.passed,
                                                   queue != nullptr ? queue->area : std::string());
  if (target.empty()) target = CQClient::kDoneQueue;
  int position = -1;
  if (client.IsPriority() && target != CQClient::kDoneQueue) {
    position = s_.order.PriorityPosition(target);
  }
  // A failure is logged, and undoes the command when a write failed.
  (void)TransferClient(client.id, target, position, c);
}

int ClientMoves::RefillQueue(std::string_view queue_id) {
  std::unique_ptr<CCategory> queue = s_.config_reads.GetCategory(queue_id);
  if (queue == nullptr || queue->attach.entries.empty()) return 0;
  int moved_total = 0;
  for (;;) {
    if (s_.order.GetWaitingCount(queue->id) >= queue->min_count) break;
    int moved = 0;
    for (const CAttachCategory& entry : queue->attach.entries) {
      std::unique_ptr<CCategory> feeder = s_.config_reads.GetCategory(entry.id);
      if (feeder == nullptr || s_.order.GetWaitingCount(feeder->id) <= feeder->min_count) continue;
      const int c = s_.next_client.GetFirstWaiting(feeder->id);
      if (c < 0) continue;
      // Only a transfer that took effect counts, so a refused one cannot repeat for ever.
      if (!TransferClient(c, queue->id, -1, nullptr)) continue;
      s_.announcer.AnnounceTransfer(feeder.get(), queue.get(), c);
      ++moved;
    }
    if (moved == 0) break;
    moved_total += moved;
  }
  return moved_total;
}
