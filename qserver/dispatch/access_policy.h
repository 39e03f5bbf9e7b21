// AccessPolicy: what a connection may do, by the kind of peer its port serves and what it has
// logged in as. The dispatch consults it before a received command runs; a refused command does
// not run at all: its sender is told the protocol's own error where the command has one, and the
// refusal is logged.
//
//   caller terminal   before its staff login: the login and the queue list, nothing else (the
//                     gateway, with its secret, may also take up a login it holds); then
//                     the commands on clients by id, and those that name a counter (call,
//                     recall, finishing the current visitor, pause, logoff) for its own counter
//   console           before its controller login (which carries the controller key when the
//                     hall set one): the login and the queue list; then the management commands,
//                     none that names a counter
//   outside program   every command of the slash table (a call at a counter by "/Wnd" too) and
//                     the envelopes on clients; a keypad's "/CA" command, and an envelope naming
//                     a counter, only for a counter whose keypad logged in on this connection
//   hardware client   the envelopes on clients
//   chat              only as oneself (the sender id is the login's own)
//   players, print terminals send nothing (the network service drops what they send)
// Logins belong to their port: staff at caller terminals (keypads through the slash "Login"),
// controllers at consoles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/access/access_settings.h"
#include "common/msg/wl_cmd_msg.h"
#include "qserver/core/peer_kind.h"
#include "qserver/core/peer_session.h"

class CWlLog;

// What a command of the XML table needs of its sender.
enum class AccessRule {
  kOpen,                // the queue list: anyone
  kStaffLogin,          // a caller terminal's login
  kControllerLogin,     // a console's login
  kClient,              // a command on clients or lists: a logged-in sender
  kCounterInP1,         // acts at the counter named by P1
  kCounterInP2,         // acts at the counter named by P2
  kDone,                // P1 a counter (as kCounterInP1), else a client by id (as kClient)
  kChat,                // as its sender (P3)
  kGatewayStaffLogin,   // a caller terminal's login that presents the gateway's secret (P1)
  kGatewayCounterInP2,  // as kCounterInP2, presenting the gateway's secret (P1)
};

// A connection as the policy sees it.
struct PeerStanding {
  PeerKind kind = PeerKind::kCaller;
  std::string staffer;     // a caller terminal's logged-in staff member ("/Staffer")
  std::string counter;     // and its counter ("/Counter")
  std::string controller;  // a console's controller id ("/Controller")
  const PeerSession* session = nullptr;
};

class AccessPolicy {
 public:
  explicit AccessPolicy(qms::access::AccessSettings settings) : settings_(std::move(settings)) {}

  struct Refusal {
    std::string why;    // for the log
    std::string reply;  // the sender's answer; empty when the command has no error of its own
  };
  // Nothing when the envelope may run; `rule` is its command's (null: a name of no command).
  std::optional<Refusal> CheckEnvelope(const PeerStanding& peer, const CWlCmdMsg& m,
                                       const AccessRule* rule, CWlLog* log) const;
  // A slash text of an outside program ("/Cmd" and "/CA" values).
  std::optional<Refusal> CheckSlash(const PeerStanding& peer, std::string_view cmd,
                                    std::string_view ca, CWlLog* log) const;
  // Whether a controller login presents the hall's gateway secret.
  bool PresentsGatewaySecret(const CWlCmdMsg& login) const {
    return qms::access::IsGatewaySecret(settings_, login.P1);
  }

 private:
  // Why the sender may not act at `counter`; empty when it may.
  std::string CounterRefusal(const PeerStanding& peer, std::string_view counter) const;
  // Why the sender may not use a command on clients; empty when it may.
  static std::string ClientRefusal(const PeerStanding& peer);
  std::string ControllerLoginRefusal(const PeerStanding& peer, const CWlCmdMsg& m) const;

  qms::access::AccessSettings settings_;
};
