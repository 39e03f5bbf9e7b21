// The slash-format commands of outside programs. A text with "/CA" comes from a keypad
// caller relayed by an outside program; the keypad address is the counter id, and every such
// command is answered with the device notice of SendPhyMsg. Without "/CA" an outside program
// calls, adds or registers clients, or stores a visitor's rating. Names are compared exactly.
#include <cstdio>

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "qserver/dispatch/dispatch.h"

#include "qserver/core/data_face.h"

namespace {

// "/MSG PhyMsg/CA %s/Str %s/Beep %d/WaitCount %d": the clients not yet finished and the number of
// the first client being served, for the keypad's display.
void SendPhyMsg(CDataFace& core, const std::string& ca, const ConnectionPtr& connection) {
  if (connection == nullptr) return;
  std::string waiting;
  std::string serving;
  if (const int n = core.order().CountUnfinished(); n >= 0) waiting = std::to_string(n);
  // Without it the display shows no number.
  (void)core.clients().FirstServedNumber(&serving);
  char str[64];
  std::snprintf(str, sizeof str, "%2s%4s", waiting.c_str(), serving.c_str());
  const int beep = waiting == "1" ? 1 : 0;
  core.net().SendText(connection, qms::SlashWriter("/MSG", "PhyMsg")
                                      .Field("/CA", ca)
                                      .Field("/Str", str)
                                      .Field("/Beep", beep)
                                      .Field("/WaitCount", qms::AtolLike(waiting))
                                      .Take());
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

bool SlashDispatch(CDataFace& core, const std::string& text, const ConnectionPtr& connection) {
  CWlLog* const log = core.log();
  const std::string cmd = GetParamText(text, "/Cmd");
  const std::string ca = GetParamText(text, "/CA");
  if (ca.empty()) {
    if (cmd == "Call") {
      core.CallFromOutside(text);
    } else if (cmd == "AddClient") {
      core.AddClientFromOutside(text, connection);
    } else if (cmd == "RegClient") {
      core.RegisterClient(text, connection);
    } else if (cmd == "Rate") {
      core.RateFromOutside(text, connection);
    }
    return true;
  }

  if (cmd == "Login") {
    XmlDispatch(core,
                Envelope(log, "staffer_login", GetParamText(text, "/UserId"),
                         core.global().device_word, ca),
                connection);
  } else if (cmd == "LogOff") {
    XmlDispatch(core, Envelope(log, "Staffer_logoff", "", "", ca), connection);
  } else if (cmd == "Call") {
    XmlDispatch(core, Envelope(log, "Call", "", "", ca), connection);
  } else if (cmd == "CallAgain") {
    XmlDispatch(core, Envelope(log, "ReCall", "", "", ca), connection);
  } else if (cmd != "Refurbish") {
    return true;
  }
  SendPhyMsg(core, ca, connection);
  return true;
}
