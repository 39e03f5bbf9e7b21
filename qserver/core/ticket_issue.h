// TicketIssue: issuing tickets — a new client given its number (unless it brings one), its place
// and key in the queue and its ticket token, and the follow-up every new client causes (the
// terminals told, the waiting list or the crowd alarm, the queues that draw from this one
// refilled, the hall's count alarm, the visit history, the wait counts); the admission of one
// imported row of the intake; and the outside program's "AddClient" with its reply.
//
// Moving a client on is ClientMoves' work, held by reference; the visit history and the waiting
// lists' timing are CDataFace's, reached through FollowUps. Used on the command thread only, by
// CDataFace.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/base/outcome.h"
#include "common/records/category.h"
#include "common/records/global_data.h"
#include "common/records/qclient.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/intake_store.h"
#include "common/stores/queue_order_store.h"
#include "qserver/core/announcer.h"
#include "qserver/core/client_moves.h"
#include "qserver/core/command_scope.h"
#include "qserver/core/config_reads.h"
#include "qserver/core/next_client.h"
#include "qserver/core/numbering.h"
#include "qserver/core/outbox.h"
#include "qserver/core/peer_directory.h"
#include "qserver/core/queue_order.h"

class CWlLog;

class TicketIssue {
 public:
  struct Services {
    const CGlobalData& global;
    CConfigReads& config_reads;
    qms::stores::ClientPoolStore& clients;
    const qms::stores::QueueOrderStore& order_rows;
    const qms::stores::IntakeStore& intake_rows;
    CQueueOrder& order;
    CNumbering& numbering;
    CNextClient& next_client;
    Announcer& announcer;
    ClientMoves& moves;
    // Who is connected (the caller terminals serving a queue).
    const PeerDirectory& peers;
    CommandScope& command;
  };
  struct FollowUps {
    // The client entered a queue (`in_place`: the record holds its queue and key as stored now).
    std::function<void(const CQClient&, std::string_view queue_id, bool in_place)> node_enter;
    // A queue's waiting list changed.
    std::function<void(std::string_view queue_id)> list_changed;
  };
  TicketIssue(CWlLog* log, Outbox& out, Services services, FollowUps follow_ups)
      : log_(log), out_(out), s_(services), follow_ups_(std::move(follow_ups)) {}

  // Adds `client` (its number, name, card and state flags; a number is drawn when it has none)
  // to a queue; its id, or the id of the client already holding its card. A failure says why: no
  // such queue, or the client could not be stored (the command is then failed too).
  qms::Result<int> AddClient(std::string_view queue_id, CQClient& client);
  // A ticket a peer asks for ("Add_client", the slash "AddClient"): AddClient, except that
  // "@Done" is no queue to wait in. A card that already holds one of today's tickets adds nothing
  // and gives that client's id, held_already set, so that the request hands out none of that
  // visitor's details or token.
  struct Requested {
    int id = -1;
    bool held_already = false;
  };
  qms::Result<Requested> AddRequested(std::string_view queue_id, CQClient& client);
  // Gives a new client its number (when it has none), its place and key in the queue, stores it
  // and runs the follow-up; its id, or why it could not be stored.
  qms::Result<int> AddToQueue(CQClient& client, const CCategory& queue);
  // Admits one client_pool_ext_add row (slotted in by its own number, when it has one) and prints
  // its ticket; false when it could not be stored, so that the pass stops there (the command is
  // then undone and the row tried again).
  bool AdmitIntakeRow(CQClient& row);
  // The slash "AddClient": adds, and answers the sender with the ticket's data.
  void AddClientFromOutside(const std::string& text, const PeerPtr& c);

 private:
  // Gives a stored new client its ticket token (client.ticket_token); false, the command marked
  // failed, when it cannot be stored.
  bool IssueToken(CQClient& client);
  // The follow-up of a new client: broadcasts, lists, alarms, refills, history.
  void OnClientAdd(std::unique_ptr<CQClient> client);

  CWlLog* log_;
  Outbox& out_;
  Services s_;
  FollowUps follow_ups_;
};
