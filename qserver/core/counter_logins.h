// CounterLogins: the counters and who works at them — a staff member's login at a counter and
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

class CounterLogins {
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
  CounterLogins(CWlLog* log, Outbox& out, Services services, FollowUps follow_ups)
      : log_(log), out_(out), s_(services), follow_ups_(std::move(follow_ups)) {}

  // A staff member's login: the member and the password given, at the counter, from a terminal
  // with its chat port.
  struct Login {
    std::string staffer_id;
    std::string password;
    std::string counter_id;
    std::string chat_port;
    // The gateway takes up a login it holds: no password, but the counter must still be logged
    // in for this staff member (its terminal gone, or never replaced).
    bool resume = false;
  };
  // Logs the member in at the counter (or takes the login up again) and answers with the outcome
  // (to the sender, the players and the consoles) and, on success, the queue list; whether it was
  // accepted.
  bool StafferLogin(const Login& login, const PeerPtr& c);
  // Logs the counter's member off, completing the visits it serves; whether one was logged in.
  bool StafferLogoff(std::string_view counter_id, const PeerPtr& c);
  // A controller's login at a console: answered with the queue list.
  void ControllerLogin(std::string_view controller_id, std::string_view chat_port,
                       const PeerPtr& c);
  // The counter's pause notice to the players; false for no such counter.
  bool StafferPause(std::string_view counter_id, std::string_view notice);
  // Sends a new player one "Login" per counter that has a staff member logged in.
  void SendLoginsToPlayer(const PeerPtr& player);
  // A "category_msg" with every queue, sent to the connection; false when the query failed.
  bool SendCategoryList(const PeerPtr& c);
  // The reply to a login that the database refused (undone as a whole).
  static std::string NotStoredReply(CWlLog* log);

 private:
  bool PasswordMatches(const CStaffer& staffer, std::string_view given) const;
  // A terminal that took a held login up learns the client the member is serving there.
  void SendServedClient(const CStaffer& staffer, const PeerPtr& c);
  // The member logged in at a counter and the first client that member serves (-1: none).
  std::pair<std::string, int> GetCounterCurWorking(std::string_view counter_id);

  CWlLog* log_;
  Outbox& out_;
  Services s_;
  FollowUps follow_ups_;
};
