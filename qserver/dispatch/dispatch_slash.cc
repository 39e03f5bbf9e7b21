// CDataFace: the slash-format commands of outside programs. A text with "/CA" comes from a keypad
// caller relayed by an outside program; the keypad address is the counter id, and every such
// command is answered with the device notice of SendPhyMsg. Without "/CA" an outside program
// calls, adds or registers clients. Names are compared exactly.
#include <cstdio>

#include "common/base/param_string.h"
#include "common/db/ado_recordset.h"
#include "qserver/core/data_face.h"

namespace {

// "/MSG PhyMsg/CA %s/Str %s/Beep %d/WaitCount %d": the clients not yet finished and the number of
// the first client being served, for the keypad's display.
void SendPhyMsg(CDataFace& core, const std::string& ca, const ConnectionPtr& connection) {
  if (connection == nullptr) return;
  std::string waiting;
  std::string serving;
  if (const int n = core.CountUnfinished(); n >= 0) waiting = std::to_string(n);
  CADORecordset first(&core.db());
  if (first.Open("select top 1 c_number from client_pool where c_cur_staffer is not null") &&
      !first.IsEOF()) {
    first.GetFieldValue("c_number", serving);
  }
  char str[64];
  std::snprintf(str, sizeof str, "%2s%4s", waiting.c_str(), serving.c_str());
  const int beep = waiting == "1" ? 1 : 0;
  core.net().SendText(connection, "/MSG PhyMsg/CA " + ca + "/Str " + str + "/Beep " +
                                      std::to_string(beep) + "/WaitCount " +
                                      std::to_string(qms::AtolLike(waiting)));
}

CWlCmdMsg Envelope(CWlLog* log, std::string name, std::string data, std::string p1, std::string p2,
                   std::string p3 = {}) {
  CWlCmdMsg m(log);
  m.cmd_name = std::move(name);
  m.cmd_data = std::move(data);
  m.P1 = std::move(p1);
  m.P2 = std::move(p2);
  m.P3 = std::move(p3);
  return m;
}

}  // namespace

bool CDataFace::SlashDispatch(const std::string& text, const ConnectionPtr& connection) {
  const std::string cmd = GetParamText(text, "/Cmd");
  const std::string ca = GetParamText(text, "/CA");
  if (ca.empty()) {
    if (cmd == "Call") {
      CallFromOutside(text);
    } else if (cmd == "AddClient") {
      AddClientFromOutside(text, connection);
    } else if (cmd == "RegClient") {
      RegisterClient(text, connection);
    }
    return true;
  }

  if (cmd == "Login") {
    XmlDispatch(
        Envelope(log_, "staffer_login", GetParamText(text, "/UserId"), global_.device_word, ca),
        connection);
  } else if (cmd == "LogOff") {
    XmlDispatch(Envelope(log_, "Staffer_logoff", "", "", ca), connection);
  } else if (cmd == "Call") {
    std::lock_guard<std::recursive_mutex> lock(core_lock_);
    XmlDispatch(Envelope(log_, "Call", "", "", ca), connection);
  } else if (cmd == "CallAgain") {
    XmlDispatch(Envelope(log_, "ReCall", "", "", ca), connection);
  } else if (cmd != "Refurbish") {
    return true;
  }
  SendPhyMsg(*this, ca, connection);
  return true;
}

void CDataFace::AddClientFromOutside(const std::string& text, const ConnectionPtr& connection) {
  const std::string queue = GetParamText(text, "/Queue");
  const int id = p_add_qclient(Envelope(log_, "Add_client", queue, GetParamText(text, "/Number"),
                                        GetParamText(text, "/Name"), GetParamText(text, "/Card")),
                               connection);
  if (connection == nullptr) return;
  std::unique_ptr<CQClient> c = LoadClient(id);
  if (c == nullptr) return;
  net_->SendText(connection, "/Cmd Print/QueueId " + queue + "/WaitCount " +
                                 std::to_string(GetClientIndex(id) + 1) +
                                 "/`Client`/Data QClient/Id " + c->number + "/CardNo " + c->card +
                                 "/Name " + c->name + "/State " + std::to_string(c->state) +
                                 "/Phone " + c->phone);
}
