#include "qserver/dispatch/command_dispatcher.h"

#include <strings.h>

#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_cmd_msg.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/failure_reply.h"
#include "qserver/dispatch/dispatch.h"
#include "qserver/net/net_connection.h"

namespace {

// What the sender of a command that the database refused is told in place of all the command
// prepared: the command's own reply with its refusal where that reply can carry one (a login that
// is not stored, a call that called nobody); for the other commands a "cmd_failed" naming the
// command. A name that runs no command is not answered, as ever.
std::string FailureReply(std::string_view command, CWlLog* log) {
  const std::string name(command);
  if (strcasecmp(name.c_str(), "staffer_login") == 0 ||
      strcasecmp(name.c_str(), "Staffer_resume") == 0) {
    return CounterLogins::NotStoredReply(log);
  }
  if (strcasecmp(name.c_str(), "Call") == 0) return Calling::NotStoredReply(log);
  if (!IsXmlCommand(name)) return {};
  return failure_reply::Envelope(name, kErrNotStored, failure_reply::kNotStored, log);
}

// The envelope a keypad's slash command runs as (its failure reply is that envelope's).
std::string_view KeypadCommand(std::string_view cmd) {
  if (cmd == "Login") return "staffer_login";
  if (cmd == "LogOff") return "Staffer_logoff";
  if (cmd == "Call") return "Call";
  if (cmd == "CallAgain") return "ReCall";
  return {};
}

// The slash commands of outside programs that are answered when they fail.
bool IsSlashCommand(std::string_view cmd) {
  return cmd == "Call" || cmd == "AddClient" || cmd == "RegClient";
}

}  // namespace

std::function<void()> CommandDispatcher::FailureReplyTo(const ConnectionPtr& c,
                                                        std::string_view command) {
  return SendOnFailure(c, FailureReply(command, log_));
}

std::function<void()> CommandDispatcher::SendOnFailure(const ConnectionPtr& c, std::string text) {
  if (c == nullptr || text.empty()) return {};
  return [this, c, text = std::move(text)] { out_.SendText(c, text); };
}

std::string CommandDispatcher::TraceOf(const CWlCmdMsg& envelope) {
  CWlCmdMsg shown = envelope;
  // A staff password, a controller key or the gateway's secret.
  if ((strcasecmp(envelope.cmd_name.c_str(), "staffer_login") == 0 ||
       strcasecmp(envelope.cmd_name.c_str(), "Controller_login") == 0 ||
       strcasecmp(envelope.cmd_name.c_str(), "Staffer_resume") == 0 ||
       strcasecmp(envelope.cmd_name.c_str(), "Staffer_hold") == 0) &&
      !shown.P1.empty()) {
    shown.P1 = "***";
  }
  std::string text;
  shown.to_str(text);
  return text;
}

PeerStanding CommandDispatcher::StandingOf(const CNetConnection& c) {
  PeerStanding s;
  s.kind = c.kind();
  if (s.kind == PeerKind::kCaller) {
    s.staffer = c.LoginField("/Staffer");
    s.counter = c.LoginField("/Counter");
  } else if (s.kind == PeerKind::kConsole) {
    s.controller = c.LoginField("/Controller");
  }
  s.session = &c.session();
  return s;
}

void CommandDispatcher::Refuse(const ConnectionPtr& c, std::string_view command,
                               const AccessPolicy::Refusal& refusal) {
  LogTo(log_,
        "拒绝命令 " + std::string(command) + "（" + std::string(InfoOf(c->kind()).name) + " " +
            c->address() + "）：" + refusal.why,
        2);
  if (!refusal.reply.empty()) out_.SendText(c, refusal.reply);
}

void CommandDispatcher::OnCommand(const ConnectionPtr& c, const std::string& text) {
  const PeerStanding standing = StandingOf(*c);
  if (c->kind() == PeerKind::kOutside && (text.empty() || text[0] != '<')) {
    LogTo(log_, text, 5);
    const std::string cmd = GetParamText(text, "/Cmd");
    const std::string ca = GetParamText(text, "/CA");
    if (auto refusal = policy_.CheckSlash(standing, cmd, ca, log_)) {
      Refuse(c, cmd, *refusal);
      // Every command of a keypad is answered with its display, a refused one too.
      core_.RunCommand(cmd, [&] { core_.SendPhyMsg(ca, c); });
      return;
    }
    const bool keypad = !ca.empty();
    std::function<void()> on_failure;
    if (keypad) {
      on_failure = FailureReplyTo(c, KeypadCommand(cmd));
    } else if (cmd == "Rate") {  // the rating's sender is told that nothing was stored
      on_failure =
          SendOnFailure(c, CDataFace::RateReplyText(GetParamText(text, "/Token"), "error"));
    } else if (IsSlashCommand(cmd)) {
      on_failure =
          SendOnFailure(c, failure_reply::Slash(cmd, kErrNotStored, failure_reply::kNotStored));
    }
    core_.RunCommand(
        cmd, [&] { SlashDispatch(core_, text, c); }, on_failure);
    return;
  }
  CWlCmdMsg envelope(log_);
  const bool valid = envelope.Init(text);
  LogTo(log_, valid ? TraceOf(envelope) : text, 5);
  if (valid) {
    if (auto refusal =
            policy_.CheckEnvelope(standing, envelope, XmlAccessRule(envelope.cmd_name), log_)) {
      Refuse(c, envelope.cmd_name, *refusal);
      return;
    }
    if (strcasecmp(envelope.cmd_name.c_str(), "Controller_login") == 0) {
      c->session().SetPresentsGatewaySecret(policy_.PresentsGatewaySecret(envelope));
    }
    core_.RunCommand(
        envelope.cmd_name, [&] { XmlDispatch(core_, envelope, c); },
        FailureReplyTo(c, envelope.cmd_name));
  }
}

void CommandDispatcher::OnPlayerJoined(const ConnectionPtr& c) {
  core_.RunCommand("Login", [&] { core_.SendLoginsToPlayer(c); });
}

void CommandDispatcher::OnCallerClosed(const ConnectionPtr& c) {
  if (c->LoginField("/Data") != "Login") return;
  CWlCmdMsg envelope(log_);
  envelope.cmd_name = "Staffer_logoff";
  envelope.P2 = c->LoginField("/Counter");
  // The connection is null because the peer is already gone and nobody is left to answer.
  core_.RunCommand(envelope.cmd_name, [&] { XmlDispatch(core_, envelope, nullptr); });
}
