// Calling: a counter calls — the member's current visits completed first (OnCallBefore), the
// next client chosen (or the one named) and marked as served, the call announced with its
// follow-up (the waiting list, the visit record, a refill of the queue); and the recall of the
// client a member serves.
//
// Completing a visit is ClientMoves' work, held by reference; the visit history and the waiting
// lists' timing are CDataFace's, reached through FollowUps. Used on the command thread only, by
// CDataFace.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/base/outcome.h"
#include "common/records/counter.h"
#include "common/records/qclient.h"
#include "common/records/staffer.h"
#include "common/stores/client_pool_store.h"
#include "qserver/core/announcer.h"
#include "qserver/core/client_moves.h"
#include "qserver/core/command_scope.h"
#include "qserver/core/config_reads.h"
#include "qserver/core/next_client.h"
#include "qserver/core/outbox.h"

class CWlLog;

class Calling {
 public:
  struct Services {
    CConfigReads& config_reads;
    qms::stores::ClientPoolStore& clients;
    CNextClient& next_client;
    Announcer& announcer;
    ClientMoves& moves;
    CommandScope& command;
  };
  struct FollowUps {
    // The client was called at the counter by the member.
    std::function<void(int client_id, std::string_view queue_id, std::string_view staffer_id,
                       std::string_view counter_id)>
        node_call;
    // A queue's waiting list changed.
    std::function<void(std::string_view queue_id)> list_changed;
  };
  Calling(CWlLog* log, Outbox& out, Services services, FollowUps follow_ups)
      : log_(log), out_(out), s_(services), follow_ups_(std::move(follow_ups)) {}

  // A call at the counter: its member's current visits are completed, then the client named
  // (`named_client` of 1 or more), else the first of `queue_id` when one is given, else the one the
  // counter's rules choose is called. The sender and the consoles are told the called client or
  // why there is none. The called client's id, or why there is none (also for a named client
  // another member serves: it is left alone and nothing is said).
  qms::Result<int> Call(std::string_view counter_id, std::string_view queue_id,
                        int32_t named_client, const PeerPtr& c);
  // The client the counter's member serves, announced again; false when there is none.
  bool Recall(std::string_view counter_id);
  // Completes the visits of every client the member is serving.
  void OnCallBefore(const CStaffer& staffer, const CCounter& counter, const PeerPtr& c);
  // Completes the visits of the clients the member is serving at that counter (a logoff there):
  // those the member was called to at another counter stay as they are.
  void CompleteServedAt(const CStaffer& staffer, const CCounter& counter, const PeerPtr& c);
  // The follow-up of a call or recall: announcement, waiting list, visit record, refill.
  void AnnounceCall(const CCounter* counter, const CStaffer* staffer, const CQClient* client);
  // The reply to a call that the database refused (undone as a whole): "CurClient" without a
  // client, with the error number of a call that found nobody and words that say why.
  static std::string NotStoredReply(CWlLog* log);

 private:
  // `at`: only the clients called at that counter; null: every client the member serves.
  void CompleteServed(const CStaffer& staffer, const CCounter* at, const PeerPtr& c);

  CWlLog* log_;
  Outbox& out_;
  Services s_;
  FollowUps follow_ups_;
};
