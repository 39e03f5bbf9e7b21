// CDataFace: transfers and finished visits (ClientMoves' work), and the routes.
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

qms::Result<int> CDataFace::Transfer(int32_t client_id, std::string_view queue_id, int position,
                                     const PeerPtr& c, std::string_view named_as) {
  return moves_.TransferClient(client_id, queue_id, position, c, named_as);
}

// False means the counter or its staffer could not be found. True says only that the call was
// made, not that a client was finished.
bool CDataFace::FinishAtCounter(std::string_view counter_id, const PeerPtr& c) {
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  config_reads_.GetWndMsg(counter_id, staffer, counter);
  if (staffer == nullptr || counter == nullptr) return false;
  calling_.OnCallBefore(*staffer, *counter, c);
  return true;
}

// The queue is looked up before the move, while the client's row still names the one being left.
// It may be null if that category no longer exists, and is passed on as such.
bool CDataFace::FinishVisit(int32_t client_id, const PeerPtr& c) {
  std::unique_ptr<CQClient> client = clients_.Load(client_id);
  if (client == nullptr) return false;
  std::unique_ptr<CCategory> queue = config_reads_.GetCategory(client->queue_id);
  moves_.CompleteVisit(*client, queue.get(), c);
  if (c != nullptr) {
    // Read again because the copy above predates the move; if the row cannot be loaded, the note
    // falls back to the old queue.
    std::unique_ptr<CQClient> after = clients_.Load(client->id);
    CWlMsgDataMsg note;
    note.type = "2";
    note.client_id = client->id;
    note.str = client->number + "[" + client->name + "] Transfer to " +
               (after != nullptr ? after->queue_id : client->queue_id);
    std::string text;
    if (note.to_xml(text, log_)) out_.SendText(c, text);
  }
  return true;
}

qms::Result<int> CDataFace::SetRoute(int32_t id, std::string_view will_pass,
                                     std::string_view passed) {
  LogTo(log_, "设置需要经过的队列", 5);
  bool found = false;
  // Two failures are told apart: a statement that failed gives the database's message, while one
  // that ran but matched no row gives kNoSuchClient. Only a stored route reaches OnClientUpdate.
  if (const CDbStatus s = clients_.SetRoute(id, will_pass, passed, &found); !s || !found) {
    if (!s && !found) {
      LogTo(log_, "CDataFace::p_set_will_pass_queue 发生错误，请确保数据库可以被打开.", 1);
    }
    return qms::Outcome::Fail(!s ? "路线未能保存：" + s.message() : std::string(kNoSuchClient));
  }
  OnClientUpdate(id, "Set_will_pass_queue");
  return id;
}

// True means the client was found; a state that could not be turned into XML is not sent, yet
// still returns true.
bool CDataFace::SendRouteState(const ClientRef& ref, const PeerPtr& c) {
  if (c == nullptr) return false;
  std::unique_ptr<CQClient> client = FindClient(ref);
  if (client == nullptr) return false;
  CWlClientPassCategoryMsg state;
  state.passed = client->passed;
  state.all = client->will_pass;
  state.current = client->queue_id;
  // The position is worked out from the queue's order at this moment, not read from the client.
  state.current_pos = queue_order_.GetClientIndex(*client);
  std::string text;
  if (state.to_xml(text, log_)) out_.SendText(c, text);
  return true;
}
