// Announcer: the core's messages about the hall that are composed rather than answered — the
// counter's announcement of a call and the announcement of a refill (from the stored media
// templates), the printed ticket, a tip notice, a queue's waiting list, the wait counts for
// outside programs, a keypad's display and the alarms for consoles. It reads what it shows through
// the services and stores it is given, and sends through the outbox, so that what it sends is held
// and dropped with the command like every other message.
//
// Used on the command thread only, by CDataFace.
#pragma once

#include <string>
#include <string_view>

#include "common/base/outcome.h"
#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/global_data.h"
#include "common/records/qclient.h"
#include "common/records/staffer.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/config_store.h"
#include "qserver/core/config_reads.h"
#include "qserver/core/next_client.h"
#include "qserver/core/outbox.h"
#include "qserver/core/peer_directory.h"
#include "qserver/core/queue_order.h"

class CWlLog;

class Announcer {
 public:
  struct Services {
    const CGlobalData& global;
    CConfigReads& config_reads;
    const qms::stores::ConfigStore& config;
    CQueueOrder& order;
    const qms::stores::ClientPoolStore& clients;
    CNextClient& next_client;
    // Who is connected (print terminals, outside programs).
    const PeerDirectory& peers;
  };
  Announcer(CWlLog* log, Outbox& out, Services services) : log_(log), out_(out), s_(services) {}

  // The counter's announcement of a call, composed from its media template, to every player.
  void AnnounceCallMedia(const CCounter* counter, const CStaffer* staffer, const CQClient* client);
  // The announcement of a client moved from `source` into `target`, from the target's template.
  void AnnounceTransfer(const CCategory* source, const CCategory* target, int client_id);
  // The client's ticket, from its queue's layout, to every print terminal (addressed to
  // `address`) and to the sender.
  void PrintTicket(int client_id, const std::string& address, const PeerPtr& c);
  // The client's due tip to every caller terminal and console.
  void SendTip(int client_id);
  // A queue's waiting list to every player, under `name` (as stored when null); the number of
  // clients on it, or why it was not sent (they could not be read).
  qms::Result<int> SendWaitingList(std::string_view queue_id, const std::string* name = nullptr);
  // A base data message ("tip") with a text, to every console.
  void AlarmConsoles(const std::string& text);
  // "/Cmd QueueWaitCount/`|`/Id A/Wait 3`c`..." to the outside programs, when one is connected.
  void SendQueueWaitCounts();
  // "/MSG PhyMsg/CA %s/Str %s/Beep %d/WaitCount %d" to a keypad's outside program: the clients
  // not yet finished (waiting or being served) in the queues of the keypad's counter and its
  // member, and the number of the client that member is serving, for the keypad's display (blank
  // for an unknown counter or a count that fails).
  void SendPhyMsg(std::string_view keypad, const PeerPtr& c);

 private:
  // Clients waiting or being served in the queues the counter and its member call from, each
  // queue once; -1 when a count fails.
  int CountUnfinishedAt(const CCounter& counter, const CStaffer* staffer);

  CWlLog* log_;
  Outbox& out_;
  Services s_;
};
