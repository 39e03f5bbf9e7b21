// CDataFace: the visit history of node_msg, tips, locks, positions, and the timer worker's pass.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

namespace {

CDbTime Now() {
  return CDbTime(std::time(nullptr));
}

}  // namespace

void CDataFace::NodeEnter(const CQClient& client, std::string_view queue_id) {
  if (queue_id.empty()) return;
  CADORecordset rs(&db_);
  if (rs.Open("select top 1 * from node_msg") && rs.AddNew()) {
    rs.SetFieldValue("node_queue_id", queue_id);
    rs.SetFieldValue("node_client_id", client.id);
    rs.SetFieldValue("node_time_enter", Now());
    rs.SetFieldValue("node_client_number", client.number);
    rs.SetFieldValue("node_client_card", client.card);
    rs.SetFieldValue("node_client_name", client.name);
    rs.SetFieldValue("node_client_remark", client.phone);
    rs.Update();
  }
  if (GetCategory(queue_id) == nullptr) return;
  CWlClientPositionMsg position;
  position.category_id = queue_id;
  position.position = GetClientIndex(client.id);
  position.client_card = client.card;
  position.client_name = client.name;
  std::string text;
  if (position.to_xml(text, log_)) net_->SendToHardware(text);
}

void CDataFace::NodeCall(int client_id, std::string_view queue_id, std::string_view staffer_id,
                         std::string_view counter_id) {
  db_.Execute(
      "update node_msg set node_time_call=?, node_operator=?, node_wnd_id=? where "
      "node_queue_id=? and node_client_id=?",
      {Now(), std::string(staffer_id), std::string(counter_id), std::string(queue_id), client_id});
}

void CDataFace::NodeLeave(int client_id, std::string_view queue_id) {
  db_.Execute("update node_msg set node_time_leave=? where node_queue_id=? and node_client_id=?",
              {Now(), std::string(queue_id), client_id});
}

int CDataFace::p_set_tip_content(const CWlCmdMsg& msg, const ConnectionPtr&) {
  const int32_t id = qms::AtolLike(msg.cmd_data);
  if (!msg.P2.empty()) {
    db_.Execute(
        "update client_pool set c_tip_content=?, c_tip_index=?, c_tip_time=null where "
        "c_id=?",
        {msg.P1, qms::AtolLike(msg.P2), id});
  } else if (!msg.P3.empty()) {
    db_.Execute("update client_pool set c_tip_content=?, c_tip_index=0, c_tip_time=? where c_id=?",
                {msg.P1, CDbTime(std::time(nullptr) + qms::AtolLike(msg.P3)), id});
  } else {
    db_.Execute(
        "update client_pool set c_tip_content=null, c_tip_index=0, c_tip_time=null where "
        "c_id=?",
        {id});
  }
  OnClientUpdate(id, "Set_tip_content");
  return 0;
}

int CDataFace::p_set_time_lock(const CWlCmdMsg& msg, const ConnectionPtr&) {
  std::unique_ptr<CQClient> client = LoadClient(qms::AtolLike(msg.cmd_data));
  if (client == nullptr) return -1;
  const int32_t seconds = qms::AtolLike(msg.P1);
  if (seconds > 1) {
    client->time_lock = std::time(nullptr) + seconds;
    client->Save(&db_);
    OnClientUpdate(client->id, "Set_time_lock");
  } else if (seconds == -1) {
    db_.Execute("update client_pool set c_time_lock=null where c_id=?", {client->id});
    OnClientUpdate(client->id, "Set_time_lock");
  }
  return client->id;
}

int CDataFace::p_get_client_position(const CWlCmdMsg& msg, const ConnectionPtr&) {
  std::unique_ptr<CQClient> client = FindClient(msg);
  if (client == nullptr || GetCategory(client->queue_id) == nullptr) return -1;
  CWlClientPositionMsg position;
  position.category_id = client->queue_id;
  position.position = GetClientIndex(client->id);
  position.client_card = client->card;
  position.client_name = client->name;
  std::string text;
  if (position.to_xml(text, log_)) net_->SendToHardware(text);
  return -1;
}

void CDataFace::TimerCycle() {
  std::vector<int> released;
  CADORecordset locks(&db_);
  if (locks.Open("select * from client_pool where c_time_lock is not null")) {
    for (; !locks.IsEOF(); locks.MoveNext()) {
      std::unique_ptr<CQClient> c = CQClient::CreateFromDb(locks, -1, log_);
      if (c != nullptr && !c->IsLocked()) released.push_back(c->id);
    }
  }
  for (int id : released) {
    db_.Execute("update client_pool set c_time_lock=null where c_id=?", {id});
    OnClientUpdate(id, "Set_time_lock");
  }

  const std::time_t now = std::time(nullptr);
  std::vector<int> due;
  CADORecordset tips(&db_);
  if (tips.Open("select c_id, c_tip_time from client_pool where c_tip_time is not null")) {
    for (; !tips.IsEOF(); tips.MoveNext()) {
      int32_t id = 0;
      CDbTime when;
      tips.GetFieldValue("c_id", id);
      tips.GetFieldValue("c_tip_time", when);
      if (when.has_value() && now > *when) due.push_back(id);
    }
  }
  for (int id : due) {
    SendTip(id);
    db_.Execute("update client_pool set c_tip_time=null where c_id=?", {id});
  }
}
