// CDataFace: the commands that read or change one client directly.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

std::unique_ptr<CQClient> CDataFace::FindClient(const CWlCmdMsg& msg) {
  if (!msg.cmd_data.empty()) return clients_.Load(qms::AtolLike(msg.cmd_data));
  if (!msg.P1.empty()) return clients_.LoadByCard(msg.P1);
  if (!msg.P2.empty()) return clients_.LoadByHardNo(msg.P2);
  return nullptr;
}

void CDataFace::OnClientUpdate(int client_id, std::string_view cause) {
  try {
    std::unique_ptr<CQClient> client = clients_.Load(client_id);
    if (client == nullptr) return;
    std::string text;
    if (!CWlClientUpdateMsg(std::string(cause), client.get()).to_xml(text, log_)) return;
    out_.SendToKind(PeerKind::kCaller, text);
    out_.SendToKind(PeerKind::kConsole, text);
  } catch (const std::exception& e) {
    LogTo(log_, "CDataFace::OnClientUpdate 发生异常", 1);
    LogTo(log_, std::string("  ") + e.what(), 1);
    FailCommand(e.what());
  }
}

void CDataFace::p_get_client_info(const CWlCmdMsg& msg, const PeerPtr& c) {
  if (c == nullptr) return;
  std::unique_ptr<CQClient> client = FindClient(msg);
  if (client == nullptr) return;
  std::string text;
  if (CWlClientUpdateMsg("Get_ClientInfo", client.get()).to_xml(text, log_)) {
    out_.SendText(c, text);
  }
}

int CDataFace::p_set_client(const CWlCmdMsg& msg, const PeerPtr&) {
  return ChangeClient(qms::AtolLike(msg.cmd_data), msg.P1, msg.P2, msg.P3, qms::AtolLike(msg.P4));
}

int CDataFace::ChangeClient(int32_t id, std::string_view number, std::string_view name,
                            std::string_view card, int32_t state) {
  std::unique_ptr<CQClient> client = clients_.Load(id);
  if (client == nullptr) return -1;
  client->number = number;
  client->name = name;
  client->card = card;
  client->state = state;
  if (const CDbStatus s = clients_.SetIdentity(client->id, client->number, client->name,
                                               client->card, client->state);
      !s) {
    LogTo(log_, "CDataFace::p_set_client " + s.message(), 1);
  }
  OnClientUpdate(client->id, "Set_client");
  return client->id;
}

int CDataFace::p_set_hard_no(const CWlCmdMsg& msg, const PeerPtr& c) {
  if (c == nullptr) return -1;
  std::unique_ptr<CQClient> client = FindClient(msg);
  if (client == nullptr) return -1;
  client->hard_no = msg.P4;
  if (const CDbStatus s = clients_.SetHardNo(client->id, client->hard_no); !s) {
    LogTo(log_, "CDataFace::p_set_hard_no " + s.message(), 1);
  }
  std::string text;
  if (CWlClientUpdateMsg("Set_Hard_No", client.get()).to_xml(text, log_)) {
    out_.SendToKind(PeerKind::kCaller, text);
    out_.SendToKind(PeerKind::kConsole, text);
    out_.SendText(c, text);
  }
  return 0;
}
