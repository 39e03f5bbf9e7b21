// ConnectionRegistry: the live connections of each kind of peer, and the lookups by what a peer
// logged in with (staff member, counter, controller).
//
// Threads: the I/O thread adds and removes connections while the command thread sends to them and
// looks them up; every operation takes the registry's lock, and the senders work on a snapshot.
#pragma once

#if defined(QMS_LAYER_CORE)
#error "the queue core knows its ports (qserver/core), not the network service"
#endif

#include <array>
#include <string_view>
#include <vector>

#include "common/base/thread_annotations.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/net/net_connection.h"
#include "qserver/net/peer_kind.h"

using ConnectionPtr = std::shared_ptr<CNetConnection>;

class ConnectionRegistry {
 public:
  // A connection that is already gone is not added.
  void Add(const ConnectionPtr& c) QMS_EXCLUDES(mutex_);
  void Remove(const ConnectionPtr& c) QMS_EXCLUDES(mutex_);
  void Clear() QMS_EXCLUDES(mutex_);
  std::vector<ConnectionPtr> Snapshot(PeerKind kind) const QMS_EXCLUDES(mutex_);
  int Count(PeerKind kind) const QMS_EXCLUDES(mutex_);

  ConnectionPtr FindCallerByStaffer(std::string_view staffer_id) const;
  ConnectionPtr FindCallerByCounter(std::string_view counter_id) const;
  ConnectionPtr FindConsoleByController(std::string_view controller_id) const;
  // Logged-in staff (callers first) and controllers.
  int GetUserList(std::vector<CWlUserList::User>& users) const;
  // Logged-in caller terminals whose counter serves the queue.
  int CountCallersOfQueue(std::string_view queue_id) const;

 private:
  ConnectionPtr FindByLogin(PeerKind kind, std::string_view key, std::string_view value) const;

  mutable qms::Mutex mutex_;
  std::array<std::vector<ConnectionPtr>, 6> lists_ QMS_GUARDED_BY(mutex_);
};
