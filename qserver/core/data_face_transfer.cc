// CDataFace: moving clients between queues, finishing visits, pauses, and route commands.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

int CDataFace::p_transfer_qclient(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  return TransferClient(qms::AtolLike(msg.cmd_data), msg.P1, qms::AtolLike(msg.P2), c,
                        msg.cmd_data);
}

int CDataFace::TransferClient(int32_t id, std::string_view target_id, int position,
                              const ConnectionPtr& c, std::string_view named_as) {
  LogTo(log_, "开始进行转移", 5);
  const std::string shown = named_as.empty() ? std::to_string(id) : std::string(named_as);
  try {
    std::unique_ptr<CCategory> target = config_reads_.GetCategory(target_id);
    if (target == nullptr) {
      CWlDataMsg refusal;
      refusal.err = kErrNoClient;
      refusal.msg = "找不到对应队列";
      std::string text;
      if (c != nullptr && refusal.to_xml(text, log_)) out_->SendText(c, text);
      LogTo(log_,
            "CDataFace::p_transfer_qclient 转移的目标队列不存在 queue_id=" + std::string(target_id),
            1);
      return -1;
    }
    std::unique_ptr<CQClient> client = clients_.Load(id);
    if (client == nullptr) {
      LogTo(log_, "CDataFace::p_transfer_qclient 发生错误，找不到客户:" + shown, 1);
      return -1;
    }
    const std::string old_queue = client->queue_id;
    const char* where = "CDataFace::p_transfer_qclient";
    bool stored;
    if (old_queue != target->id) {
      const float key = queue_order_.GetFloat(target->id, position);
      const std::time_t enter = std::time(nullptr);
      stored = Logged(where, clients_.MoveToQueue(id, target->id, key, enter, target->second_doing))
                   .ok();
      client->key = key;
      client->time_enter = enter;
    } else {
      // The client's own row must not count while its new place is found; its enter time stays.
      stored = Logged(where, clients_.SetQueue(id, "")).ok();
      const float key = queue_order_.GetFloat(target->id, position);
      stored = stored && Logged(where, clients_.PlaceInQueue(id, target->id, key)).ok();
      // The client goes back to its queue rather than staying in none.
      if (!stored) (void)Logged(where, clients_.SetQueue(id, old_queue));
      client->key = key;
    }
    if (!stored) {
      LogTo(log_, "CDataFace::p_transfer_qclient 发生错误，cmd=" + shown, 1);
      return -1;
    }
    // The record now holds what the row holds.
    client->queue_id = target->id;
    client->cur_staffer.clear();
    OnClientTransfer(*client, old_queue);
    announcer_.SendQueueWaitCounts();
    LogTo(log_, "开始进行转移-完毕", 5);
    return id;
  } catch (const std::exception& e) {
    LogTo(log_, "CDataFace::p_transfer_qclient 发生错误，cmd=" + shown, 1);
    LogTo(log_, std::string("  ") + e.what(), 1);
    FailCommand(e.what());
    return -1;
  }
}

void CDataFace::OnClientTransfer(const CQClient& client, const std::string& old_queue) {
  LogTo(log_, "客户转移后的处理", 5);
  const std::string& new_queue = client.queue_id;
  std::string text;
  if (CWlClientTransferMsg(&client, new_queue, old_queue, queue_order_.GetClientIndex(client))
          .to_xml(text, log_)) {
    out_->SendToKind(PeerKind::kCaller, text);
    out_->SendToKind(PeerKind::kConsole, text);
  }
  if (old_queue != new_queue) {
    NodeLeave(client.id, old_queue);
    if (new_queue != CQClient::kDoneQueue) NodeEnter(client, new_queue, true);
  }
  if (old_queue != CQClient::kDoneQueue) ListChanged(old_queue);
  if (new_queue != CQClient::kDoneQueue) ListChanged(new_queue);
  LogTo(log_, "客户转移后的处理-完毕", 5);
}

int CDataFace::p_done(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  LogTo(log_, "完成", 5);
  if (!msg.P1.empty()) {
    std::unique_ptr<CStaffer> staffer;
    std::unique_ptr<CCounter> counter;
    config_reads_.GetWndMsg(msg.P1, staffer, counter);
    if (staffer != nullptr && counter != nullptr) OnCallBefore(*staffer, *counter, c);
  } else if (!msg.P2.empty()) {
    if (std::unique_ptr<CQClient> client = clients_.Load(qms::AtolLike(msg.P2))) {
      std::unique_ptr<CCategory> queue = config_reads_.GetCategory(client->queue_id);
      CompleteVisit(*client, queue.get(), c);
      if (c != nullptr) {
        std::unique_ptr<CQClient> after = clients_.Load(client->id);
        CWlMsgDataMsg note;
        note.type = "2";
        note.client_id = client->id;
        note.str = client->number + "[" + client->name + "] Transfer to " +
                   (after != nullptr ? after->queue_id : client->queue_id);
        std::string text;
        if (note.to_xml(text, log_)) out_->SendText(c, text);
      }
    }
  }
  LogTo(log_, "完成-完毕", 5);
  return 0;
}

int CDataFace::p_set_will_pass_queue(const CWlCmdMsg& msg, const ConnectionPtr&) {
  return SetRoute(qms::AtolLike(msg.cmd_data), msg.P1, msg.P2);
}

int CDataFace::SetRoute(int32_t id, std::string_view will_pass, std::string_view passed) {
  LogTo(log_, "设置需要经过的队列", 5);
  bool found = false;
  if (const CDbStatus s = clients_.SetRoute(id, will_pass, passed, &found); !s || !found) {
    if (!s && !found) {
      LogTo(log_, "CDataFace::p_set_will_pass_queue 发生错误，请确保数据库可以被打开.", 1);
    }
    return -1;
  }
  OnClientUpdate(id, "Set_will_pass_queue");
  return id;
}

int CDataFace::p_get_route_state(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  if (c == nullptr) return -1;
  std::unique_ptr<CQClient> client = FindClient(msg);
  if (client == nullptr) return -1;
  CWlClientPassCategoryMsg state;
  state.passed = client->passed;
  state.all = client->will_pass;
  state.current = client->queue_id;
  state.current_pos = queue_order_.GetClientIndex(*client);
  std::string text;
  if (state.to_xml(text, log_)) out_->SendText(c, text);
  return -1;
}
