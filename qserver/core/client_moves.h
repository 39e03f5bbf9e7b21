// ClientMoves: moving clients between queues — a transfer and its follow-up (the terminals told,
// the visit history, the waiting lists, the wait counts), completing a visit (the client goes on
// to the next queue of its route, or is done), and refilling a queue below its minimum from its
// feeders (announced from the target's template).
//
// The visit history and the waiting lists' timing are CDataFace's, reached through FollowUps.
// Used on the command thread only, by CDataFace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/base/outcome.h"
#include "common/records/category.h"
#include "common/records/qclient.h"
#include "common/stores/client_pool_store.h"
#include "qserver/core/announcer.h"
#include "qserver/core/command_scope.h"
#include "qserver/core/config_reads.h"
#include "qserver/core/next_client.h"
#include "qserver/core/outbox.h"
#include "qserver/core/queue_order.h"
#include "qserver/core/routing.h"

class CWlLog;

class ClientMoves {
 public:
  struct Services {
    CConfigReads& config_reads;
    qms::stores::ClientPoolStore& clients;
    CQueueOrder& order;
    CNextClient& next_client;
    CRouting& routing;
    Announcer& announcer;
    CommandScope& command;
  };
  struct FollowUps {
    // The client entered a queue (`in_place`: the record holds its queue and key as stored now).
    std::function<void(const CQClient&, std::string_view queue_id, bool in_place)> node_enter;
    // The client left a queue.
    std::function<void(int client_id, std::string_view queue_id)> node_leave;
    // A queue's waiting list changed.
    std::function<void(std::string_view queue_id)> list_changed;
  };
  ClientMoves(CWlLog* log, Outbox& out, Services services, FollowUps follow_ups)
      : log_(log), out_(out), s_(services), follow_ups_(std::move(follow_ups)) {}

  // Moves a client to a queue ("@Done" ends its visit) at a position (-1: by the queue's order);
  // its id, or why not (no such queue or client, or the move could not be stored). `named_as` is
  // how the client was named, for the log (its id when empty).
  qms::Result<int> TransferClient(int32_t client_id, std::string_view target_queue, int position,
                                  const PeerPtr& c, std::string_view named_as = {});
  // Finishes a client's visit at its queue (the queue's same-kind queue counts as passed too) and
  // transfers it to the next queue of its route, or to "@Done".
  void CompleteVisit(CQClient& client, const CCategory* queue, const PeerPtr& c);
  // Moves waiting clients from the feeding queues into a queue below its minimum; the number of
  // clients moved.
  int RefillQueue(std::string_view queue_id);

 private:
  // The follow-up of a move: `client` holds the row as it is now, in its new queue.
  void OnClientTransfer(const CQClient& client, const std::string& old_queue);

  CWlLog* log_;
  Outbox& out_;
  Services s_;
  FollowUps follow_ups_;
};
