// PeerDirectory: the peers connected now, found by what they logged in with. The network service
// is the directory of the running server; in-process there are no peers (InProcessPorts).
#pragma once

#include <string_view>
#include <vector>

#include "common/msg/wl_data_msg.h"
#include "qserver/core/peer.h"

class PeerDirectory {
 public:
  virtual ~PeerDirectory() = default;

  // Null when no such peer is connected.
  virtual PeerPtr FindCallerByStaffer(std::string_view staffer_id) const = 0;
  virtual PeerPtr FindCallerByCounter(std::string_view counter_id) const = 0;
  virtual PeerPtr FindConsoleByController(std::string_view controller_id) const = 0;
  // Logged-in staff (callers first) and controllers; how many.
  virtual int GetUserList(std::vector<CWlUserList::User>& users) const = 0;
  // Logged-in caller terminals whose counter serves the queue.
  virtual int CountCallersOfQueue(std::string_view queue_id) const = 0;
  virtual int GetOutsideCount() const = 0;
  virtual bool HasPrinters() const = 0;
};
