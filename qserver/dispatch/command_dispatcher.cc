/*
 * Sorts each received text by its sender and first character, then runs the matching command table
 * inside core_.RunCommand under the command's name. Joins and closes go through RunCommand too, so
 * a closed counter terminal is logged off by the same Staffer_logoff command a client can send.
 */
#include "qserver/dispatch/command_dispatcher.h"

#include <strings.h>

#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_cmd_msg.h"
#include "qserver/dispatch/dispatch.h"

std::string CommandDispatcher::TraceOf(const CWlCmdMsg& envelope) {
  // Masking works on a copy, because OnCommand still passes the original envelope, password
  // included, to XmlDispatch.
  CWlCmdMsg shown = envelope;
  if (strcasecmp(envelope.cmd_name.c_str(), "staffer_login") == 0 && !shown.P1.empty()) {
    shown.P1 = "***";
  }
  std::string text;
  shown.to_str(text);
  return text;
}

void CommandDispatcher::OnCommand(const ConnectionPtr& c, const std::string& text) {
  if (c->kind() == PeerKind::kOutside && (text.empty() || text[0] != '<')) {
    LogTo(log_, text, 5);
    core_.RunCommand(GetParamText(text, "/Cmd"), [&] { SlashDispatch(core_, text, c); });
    return;
  }
  CWlCmdMsg envelope(log_);
  const bool valid = envelope.Init(text);
  LogTo(log_, valid ? TraceOf(envelope) : text, 5);
  if (valid) core_.RunCommand(envelope.cmd_name, [&] { XmlDispatch(core_, envelope, c); });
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
