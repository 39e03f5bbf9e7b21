// The slash-format commands of outside programs. A text with "/CA" comes from a keypad
// caller relayed by an outside program; the keypad address is the counter id, and every such
// command is answered with the keypad's display (CAnnouncer::SendKeypadDisplay). Without "/CA" an
// outside program calls, adds or registers clients, or stores a visitor's rating. Names are
// compared exactly.
#include "common/base/param_string.h"
#include "qserver/dispatch/dispatch.h"

#include "qserver/core/data_face.h"

namespace {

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

bool SlashDispatch(CDataFace& core, const std::string& text, const PeerPtr& connection) {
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
  core.SendKeypadDisplay(ca, connection);
  return true;
}
