/*
 * Decides whether a peer may run a command, judging by the kind of port it came in on, the login
 * its connection holds and the counter the command names. An envelope is checked against the
 * AccessRule handed in with it, a slash command by its name and "/CA"; both paths share
 * CounterRefusal. The helpers return a reason, and an empty reason admits. A Refusal pairs that
 * specific reason with the reply text, which carries only a general message.
 */
#include "qserver/dispatch/access_policy.h"

#include <strings.h>

#include "common/db/password.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/failure_reply.h"

namespace {

constexpr char kNotLoggedIn[] = "未登录，或者其他的设备变动";
constexpr char kNotGateway[] = "没有出示本厅网关的密钥";

// Ignores case, so "call" and "Call" get the same form of refusal; CheckSlash, by contrast,
// compares command names exactly.
bool Is(const std::string& command, const char* name) {
  return strcasecmp(command.c_str(), name) == 0;
}

// The answer to a refused envelope: a call's own "CurClient", a login's own "Login", and for the
// other commands, whose replies cannot carry a refusal, a "cmd_failed" naming the command.
std::string RefusalReply(const std::string& command, uint32_t err, const char* msg, CWlLog* log) {
  std::string text;
  if (Is(command, "Call")) {
    CWlCurClientMsg reply;
    reply.err = err;
    reply.msg = msg;
    (void)reply.to_xml(text, log);
  } else if (Is(command, "staffer_login") || Is(command, "Staffer_resume") ||
             Is(command, "Controller_login")) {
    CWlLoginDataMsg reply;
    reply.err = err;
    reply.msg = msg;
    (void)reply.to_xml(text, log);
  } else {
    text = failure_reply::Envelope(command, err, msg, log);
  }
  return text;
}

}  // namespace

// Covers commands tied to no counter. A caller needs a staff member and a console a logged-in
// controller, while outside programs and hardware need no login at all.
std::string AccessPolicy::ClientRefusal(const PeerStanding& peer) {
  switch (peer.kind) {
    case PeerKind::kCaller:
      return peer.staffer.empty() ? "呼叫器尚未登录" : "";
    case PeerKind::kConsole:
      return peer.session != nullptr && peer.session->controller() ? "" : "管理端尚未登录";
    case PeerKind::kOutside:
    case PeerKind::kHardware:
      return "";
    case PeerKind::kPlayer:
    case PeerKind::kPrinter:
      break;
  }
  return "此端口不接受命令";
}

// The counter must match as exact text: a caller logged in at "3" is refused for "5" and also for
// "03". The staff check comes first, so a caller without a login cannot pass by naming an empty
// counter.
std::string AccessPolicy::CounterRefusal(const PeerStanding& peer, std::string_view counter) const {
  switch (peer.kind) {
    case PeerKind::kCaller:
      if (peer.staffer.empty()) return "呼叫器尚未登录";
      return peer.counter == counter ? "" : "呼叫器登录的柜台是 " + peer.counter;
    case PeerKind::kOutside:
      return peer.session != nullptr && peer.session->HoldsCounter(counter)
                 ? ""
                 : "此柜台的键盘没有在这个连接上登录";
    // Consoles land here too, so a controller's login gives no right to act for a counter.
    default:
      return "柜台的命令只来自它自己的呼叫器";
  }
}

std::string AccessPolicy::ControllerLoginRefusal(const PeerStanding& peer,
                                                 const CWlCmdMsg& m) const {
  if (peer.kind != PeerKind::kConsole) return "管理员只在管理端端口登录";
  // Without a configured hash no password is asked for here, and the gateway's secret stands in
  // for one; P1 is looked at only when neither applies.
  if (settings_.controller_key_hash.empty() || PresentsGatewaySecret(m)) return "";
  if (!m.P1.empty() && qms::db::VerifyExactPassword(settings_.controller_key_hash, m.P1)) {
    return "";
  }
  return "管理员口令不对";
}

std::optional<AccessPolicy::Refusal> AccessPolicy::CheckEnvelope(const PeerStanding& peer,
                                                                 const CWlCmdMsg& m,
                                                                 const AccessRule* rule,
                                                                 CWlLog* log) const {
  if (rule == nullptr) return std::nullopt;  // no such command: nothing runs anyway
  std::string why;
  // A rule with no case here would leave `why` empty and so admit the command; a new AccessRule
  // needs its own case.
  switch (*rule) {
    case AccessRule::kOpen:
      why = peer.kind == PeerKind::kPlayer || peer.kind == PeerKind::kPrinter ? "此端口不接受命令"
                                                                              : "";
      break;
    case AccessRule::kStaffLogin:
      why = peer.kind == PeerKind::kCaller ? "" : "柜员只在呼叫器端口登录";
      break;
    case AccessRule::kControllerLogin:
      why = ControllerLoginRefusal(peer, m);
      // Only a console is told that the password was wrong; a login from another port gets the
      // general reply at the end.
      if (!why.empty() && peer.kind == PeerKind::kConsole) {
        return Refusal{why, RefusalReply(m.cmd_name, kErrWrongPassword, "密码错误", log)};
      }
      break;
    case AccessRule::kClient:
      why = ClientRefusal(peer);
      break;
    case AccessRule::kGatewayStaffLogin:
      why = peer.kind != PeerKind::kCaller ? "柜员只在呼叫器端口登录"
            : PresentsGatewaySecret(m)     ? ""
                                           : kNotGateway;
      break;
    case AccessRule::kGatewayCounterInP2:
      why = CounterRefusal(peer, m.P2);
      if (why.empty() && !PresentsGatewaySecret(m)) why = kNotGateway;
      break;
    case AccessRule::kCounterInP1:
      why = CounterRefusal(peer, m.P1);
      break;
    case AccessRule::kCounterInP2:
      why = CounterRefusal(peer, m.P2);
      break;
    case AccessRule::kDone:
      // P1 decides which check applies: a logged-in console passes with P1 empty, but is refused
      // once P1 names a counter.
      why = m.P1.empty() ? ClientRefusal(peer) : CounterRefusal(peer, m.P1);
      break;
    case AccessRule::kChat:
      // P3 is the name the message is sent under and must equal the login: staff member "12"
      // sending with P3 "7" is refused.
      if (peer.kind == PeerKind::kCaller) {
        why = peer.staffer.empty()   ? "呼叫器尚未登录"
              : m.P3 == peer.staffer ? ""
                                     : "只能以自己的名义发消息";
      } else if (peer.kind == PeerKind::kConsole) {
        why = ClientRefusal(peer);
        if (why.empty() && m.P3 != peer.controller) why = "只能以自己的名义发消息";
      } else {
        why = "此端口没有发消息的人";
      }
      break;
  }
  if (why.empty()) return std::nullopt;
  return Refusal{why, RefusalReply(m.cmd_name, kErrNotLoggedIn, kNotLoggedIn, log)};
}

std::optional<AccessPolicy::Refusal> AccessPolicy::CheckSlash(const PeerStanding& peer,
                                                              std::string_view cmd,
                                                              std::string_view ca,
                                                              CWlLog* log) const {
  // Without "/CA" an outside program's commands are its own; a keypad's login and its display's
  // refresh act for nobody.
  if (ca.empty() || cmd == "Login" || cmd == "Refurbish") return std::nullopt;
  // Other slash commands pass even with a "/CA", so one that acts for a counter must be added here
  // to be checked.
  if (cmd != "LogOff" && cmd != "Call" && cmd != "CallAgain") return std::nullopt;
  std::string why = CounterRefusal(peer, ca);
  if (why.empty()) return std::nullopt;
  // A refused call gets the call's own error; the others have none (the device notice follows).
  return Refusal{std::move(why), cmd == "Call"
                                     ? RefusalReply("Call", kErrNotLoggedIn, kNotLoggedIn, log)
                                     : std::string()};
}
