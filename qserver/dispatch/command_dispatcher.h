// CommandDispatcher: the protocol side of the network service. It turns a received text into an
// operation of the queue core — an envelope through the XML command table, an outside program's
// slash text through the slash commands —, logs each text with a login's password hidden, gives a
// new player the current logins, and logs a caller terminal that went away off its counter.
//
// Called by the network service on its command thread only (see CNetFace), like the core itself.
#pragma once

#if defined(QMS_LAYER_NET) || defined(QMS_LAYER_CORE)
#error "the dispatch is above the core and the network service; they do not include it"
#endif

#include <functional>
#include <string>
#include <string_view>

#include "common/msg/wl_cmd_msg.h"
#include "qserver/core/data_face.h"
#include "qserver/core/outbox.h"
#include "qserver/dispatch/access_policy.h"
#include "qserver/net/command_handler.h"
#include "qserver/net/net_connection.h"

class CWlLog;

class CommandDispatcher : public CommandHandler {
 public:
  // Failure replies go out through `out`, as the core's own replies do; `policy` decides what each
  // connection may do.
  CommandDispatcher(CDataFace& core, Outbox& out, AccessPolicy policy, CWlLog* log)
      : core_(core), out_(out), policy_(std::move(policy)), log_(log) {}

  void OnCommand(const ConnectionPtr& c, const std::string& text) override;
  void OnPlayerJoined(const ConnectionPtr& c) override;
  void OnCallerClosed(const ConnectionPtr& c) override;

  // The trace of a received envelope for the log; the password of a "staffer_login", the key of a
  // "Controller_login" and the gateway's secret in a "Staffer_resume" or "Staffer_hold" show as
  // "***".
  static std::string TraceOf(const CWlCmdMsg& envelope);

 private:
  // Sends the failure reply of `command` to its sender; empty when it has none.
  std::function<void()> FailureReplyTo(const ConnectionPtr& c, std::string_view command);
  // Sends `text` to the sender; empty when there is no sender or nothing to send.
  std::function<void()> SendOnFailure(const ConnectionPtr& c, std::string text);

  static PeerStanding StandingOf(const CNetConnection& c);
  // Logs a refused command and sends the sender its answer.
  void Refuse(const ConnectionPtr& c, std::string_view command,
              const AccessPolicy::Refusal& refusal);

  CDataFace& core_;
  Outbox& out_;
  AccessPolicy policy_;
  CWlLog* log_;
};
