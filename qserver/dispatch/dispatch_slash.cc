// The slash-format commands of outside programs. A text with "/CA" comes from a keypad
// caller relayed by an outside program; the keypad address is the counter id, and every such
// command is answered with the keypad's display (Announcer::SendPhyMsg). Without "/CA" an
// outside program calls, adds or registers clients, or stores a visitor's rating. Names are
// compared exactly.
#include "common/base/param_string.h"
#include "qserver/dispatch/dispatch.h"

#include "qserver/core/data_face.h"

bool SlashDispatch(CDataFace& core, const std::string& text, const PeerPtr& connection) {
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
    (void)core.StafferLogin({.staffer_id = GetParamText(text, "/UserId"),
                             .password = core.global().device_word,
                             .counter_id = ca,
                             .chat_port = {}},
                            connection);
  } else if (cmd == "LogOff") {
    (void)core.StafferLogoff(ca, connection);
  } else if (cmd == "Call") {
    (void)core.Call(ca, "", 0, connection);
  } else if (cmd == "CallAgain") {
    (void)core.Recall(ca);
  } else if (cmd != "Refurbish") {
    return true;
  }
  core.SendPhyMsg(ca, connection);
  return true;
}
