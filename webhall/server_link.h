// CServerLink: the gateway's standing connections to the queue server: one as a management
// console (the queues, counters and every client event) and one as a player (announcements,
// waiting lists, logins). Each received message (UTF-8) goes to `on_message`; when either
// connection is lost both are closed, `on_state(false)` is called, and the link connects again
// every second until the server is back (`on_state(true)` once the console has its lists).
//
// Threads: Start runs a supervisor thread and, while connected, a player reader thread; the
// callbacks run on those threads. Stop may be called from any other thread and joins them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/net/net_sock.h"

namespace webhall {

struct ServerPorts {
  std::string host = "127.0.0.1";
  uint16_t console = 12011;  // port_eye
  uint16_t player = 12012;   // port_play
  uint16_t caller = 12010;   // port_viropr
  uint16_t outside = 1777;   // port_3pary
};

class CServerLink {
 public:
  enum class Source { kConsole, kPlayer };
  using MessageFn = std::function<void(Source, const std::string&)>;
  using StateFn = std::function<void(bool up)>;

  CServerLink(ServerPorts ports, MessageFn on_message, StateFn on_state);
  ~CServerLink();

  void Start();
  void Stop();
  // Sends an envelope on the console connection; false when it is down.
  bool SendConsole(const std::string& name, const std::string& data = {},
                   const std::string& p1 = {});

 private:
  void Supervise();
  bool RunOnce();  // one connected period; false when it never got connected

  ServerPorts ports_;
  MessageFn on_message_;
  StateFn on_state_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards console_ and player_ pointers, and wakes the supervisor
  std::condition_variable wake_;
  CNetSock* console_ = nullptr;
  CNetSock* player_ = nullptr;
  std::thread supervisor_;
  std::string pending_lists_ids_;  // the queue ids of the last category_msg (supervisor thread)
};

// One envelope as text.
std::string Envelope(const std::string& name, const std::string& data = {},
                     const std::string& p1 = {}, const std::string& p2 = {},
                     const std::string& p3 = {}, const std::string& p4 = {});

}  // namespace webhall
