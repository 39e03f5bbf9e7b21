// CDataFace: the transfer and done commands (CClientMoves' work), and the route commands.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

int CDataFace::p_transfer_qclient(const CWlCmdMsg& msg, const PeerPtr& c) {
  return moves_.TransferClient(qms::AtolLike(msg.cmd_data), msg.P1, qms::AtolLike(msg.P2), c,
                               msg.cmd_data);
}

int CDataFace::p_done(const CWlCmdMsg& msg, const PeerPtr& c) {
  LogTo(log_, "完成", 5);
  if (!msg.P1.empty()) {
    std::unique_ptr<CStaffer> staffer;
    std::unique_ptr<CCounter> counter;
    config_reads_.GetWndMsg(msg.P1, staffer, counter);
    if (staffer != nullptr && counter != nullptr) calling_.OnCallBefore(*staffer, *counter, c);
  } else if (!msg.P2.empty()) {
    if (std::unique_ptr<CQClient> client = clients_.Load(qms::AtolLike(msg.P2))) {
      std::unique_ptr<CCategory> queue = config_reads_.GetCategory(client->queue_id);
      moves_.CompleteVisit(*client, queue.get(), c);
      if (c != nullptr) {
        std::unique_ptr<CQClient> after = clients_.Load(client->id);
        CWlMsgDataMsg note;
        note.type = "2";
        note.client_id = client->id;
        note.str = client->number + "[" + client->name + "] Transfer to " +
                   (after != nullptr ? after->queue_id : client->queue_id);
        std::string text;
        if (note.to_xml(text, log_)) out_.SendText(c, text);
      }
    }
  }
  LogTo(log_, "完成-完毕", 5);
  return 0;
}

int CDataFace::p_set_will_pass_queue(const CWlCmdMsg& msg, const PeerPtr&) {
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

int CDataFace::p_get_route_state(const CWlCmdMsg& msg, const PeerPtr& c) {
  if (c == nullptr) return -1;
  std::unique_ptr<CQClient> client = FindClient(msg);
  if (client == nullptr) return -1;
  CWlClientPassCategoryMsg state;
  state.passed = client->passed;
  state.all = client->will_pass;
  state.current = client->queue_id;
  state.current_pos = queue_order_.GetClientIndex(*client);
  std::string text;
  if (state.to_xml(text, log_)) out_.SendText(c, text);
  return -1;
}
