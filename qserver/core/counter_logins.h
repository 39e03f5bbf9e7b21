// CCounterLogins: the counters and who works at them — a staff member's login at a counter and
// the logoff, a controller's login at a console, the logins a new player is told of, the queue
// list a login is answered with, and a counter's pause notice to the players.
//
// A login lets the queues the member serves draw from their feeders, and a logoff completes the
// visits of the clients the member is serving at that counter (a member logged in at two counters
// keeps the other counter's): both are other concerns' work, reached through FollowUps. Used on the
// command thread only, by CDataFace.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/msg/wl_cmd_msg.h"
#include "common/records/counter.h"
#include "common/records/global_data.h"
#include "common/records/staffer.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/config_store.h"
#include "qserver/core/command_scope.h"
#include "qserver/core/config_reads.h"
#include "qserver/core/outbox.h"
#include "qserver/core/peer_directory.h"

class CWlLog;

class CCounterLogins {
 public:
  struct Services {
    const CGlobalData& global;
    CConfigReads& config_reads;
    qms::stores::ConfigStore& config;
    const qms::stores::ClientPoolStore& clients;
    // Who is connected (the caller terminal holding a counter).
    const PeerDirectory& peers;
    CommandScope& command;
  };
  struct FollowUps {
    // Lets a queue below its minimum draw clients from its feeders.
    std::function<void(std::string_view queue_id)> refill_queue;
    // Completes the visits of the clients the member is serving at the counter, and only those.
    std::function<void(const CStaffer&, const CCounter&, const PeerPtr&)> complete_served;
  };
  CCounterLogins(CWlLog* log, Outbox& out, Services services, FollowUps follow_ups)
      : log_(log), out_(out), s_(services), follow_ups_(std::move(follow_ups)) {}

  // "staffer_login": the member (cmd_data, password P1) at the counter (P2, chat port P3).
  void StafferLogin(const CWlCmdMsg& msg, const PeerPtr& c);
  // "Staffer_logoff" of the counter P2.
  void StafferLogoff(const CWlCmdMsg& msg, const PeerPtr& c);
  // "Controller_login" of a console (cmd_data, chat port P3).
  void ControllerLogin(const CWlCmdMsg& msg, const PeerPtr& c);
  // "Staffer_pause" of the counter P1 with the notice P2; 0, or -1 for no such counter.
  int StafferPause(const CWlCmdMsg& msg);
  // Sends a new player one "Login" per counter that has a staff member logged in.
  void SendLoginsToPlayer(const PeerPtr& player);
  // A "category_msg" with every queue, sent to the connection; false when the query failed.
  bool SendCategoryList(const PeerPtr& c);
  // The reply to a login that the database refused (undone as a whole).
  static std::string NotStoredReply(CWlLog* log);

 private:
  bool PasswordMatches(const CStaffer& staffer, std::string_view given) const;
  // The member logged in at a counter and the first client that member serves (-1: none).
  std::pair<std::string, int> GetCounterCurWorking(std::string_view counter_id);

  CWlLog* log_;
  Outbox& out_;
  Services s_;
  FollowUps follow_ups_;
};
