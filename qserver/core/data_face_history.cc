// CDataFace: the visit history of node_msg, tips, locks, positions, and the timer worker's pass.
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

void CDataFace::NodeEnter(const CQClient& client, std::string_view queue_id, bool in_place) {
  if (queue_id.empty()) return;
  // The visit history is a record of what happened: a row that cannot be added is logged and
  // the client's visit goes on.
  if (const CDbStatus s = nodes_.Enter(client, queue_id, std::time(nullptr)); !s) {
    LogTo(log_, "CDataFace::NodeEnter " + s.message(), 1);
  }
  if (config_reads_.GetCategory(queue_id) == nullptr) return;
  CWlClientPositionMsg position;
  position.category_id = queue_id;
  position.position =
      in_place ? queue_order_.GetClientIndex(client) : queue_order_.GetClientIndex(client.id);
  position.client_card = client.card;
  position.client_name = client.name;
  std::string text;
  if (position.to_xml(text, log_)) out_.SendToKind(PeerKind::kHardware, text);
}

void CDataFace::NodeCall(int client_id, std::string_view queue_id, std::string_view staffer_id,
                         std::string_view counter_id) {
  // Logged on failure; the call itself has taken place.
  (void)Logged("CDataFace::NodeCall",
               nodes_.Call(client_id, queue_id, staffer_id, counter_id, std::time(nullptr)));
}

void CDataFace::NodeLeave(int client_id, std::string_view queue_id) {
  // Logged on failure; the client has left the queue all the same.
  (void)Logged("CDataFace::NodeLeave", nodes_.Leave(client_id, queue_id, std::time(nullptr)));
}

bool CDataFace::SetTip(int32_t id, const Tip& tip) {
  const CDbStatus stored =
      tip.index.has_value() ? clients_.SetTip(id, tip.text, *tip.index, CDbTime())
      : tip.delay_s.has_value()
          ? clients_.SetTip(id, tip.text, 0, CDbTime(std::time(nullptr) + *tip.delay_s))
          : clients_.ClearTip(id);
  // Logged on failure; the terminals are told the client's row as it is either way.
  const bool ok = Logged("CDataFace::p_set_tip_content", stored).ok();
  OnClientUpdate(id, "Set_tip_content");
  return ok;
}

qms::Result<int> CDataFace::SetTimeLock(int32_t client_id, int32_t seconds) {
  std::unique_ptr<CQClient> client = clients_.Load(client_id);
  if (client == nullptr) return qms::Outcome::Fail(kNoSuchClient);
  if (seconds > 1 || seconds == -1) {
    const std::time_t until = seconds > 1 ? std::time(nullptr) + seconds : CQClient::NoTime();
    if (const CDbStatus s = clients_.SetTimeLock(client->id, until); !s) {
      LogTo(log_, "CDataFace::p_set_time_lock " + s.message(), 1);
    }
    OnClientUpdate(client->id, "Set_time_lock");
  }
  return client->id;
}

bool CDataFace::SendClientPosition(const ClientRef& ref) {
  std::unique_ptr<CQClient> client = FindClient(ref);
  if (client == nullptr || config_reads_.GetCategory(client->queue_id) == nullptr) return false;
  CWlClientPositionMsg position;
  position.category_id = client->queue_id;
  position.position = queue_order_.GetClientIndex(*client);
  position.client_card = client->card;
  position.client_name = client->name;
  std::string text;
  if (position.to_xml(text, log_)) out_.SendToKind(PeerKind::kHardware, text);
  return true;
}

void CDataFace::TimerCycle() {
  std::vector<int> released;
  std::vector<std::unique_ptr<CQClient>> locked;
  // A pass that cannot read the locks releases none; the next pass tries again.
  if (clients_.LoadTimeLocked(locked)) {
    for (const auto& c : locked) {
      if (!c->IsLocked()) released.push_back(c->id);
    }
  }
  // Each release and each tip is a command of its own, so that one that fails (and is tried
  // again on the next pass) undoes nothing of the others.
  for (int id : released) {
    RunCommand("TimerCycle", [&] {
      // A lock that could not be released is tried again on the next pass.
      if (const CDbStatus s = clients_.SetTimeLock(id, CQClient::NoTime()); !s) {
        LogTo(log_, "CDataFace::TimerCycle " + s.message(), 1);
        return;
      }
      OnClientUpdate(id, "Set_time_lock");
    });
  }

  const std::time_t now = std::time(nullptr);
  std::vector<int> due;
  std::vector<qms::stores::ClientPoolStore::TipTime> tips;
  if (clients_.LoadTipTimes(tips)) {
    for (const auto& [id, when] : tips) {
      if (when.has_value() && now > *when) due.push_back(id);
    }
  }
  for (int id : due) {
    RunCommand("TimerCycle", [&] {
      announcer_.SendTip(id);
      // Logged on failure; the tip is then delivered again on the next pass.
      (void)Logged("CDataFace::TimerCycle", clients_.ClearTipTime(id));
    });
  }
}
