// CPrintTermNet: the print terminal's connections. It keeps one TCP connection to each queue
// server of the servers text (connecting again at the next tick after a server closes, or after a
// failed attempt), and, with a listening port, accepts connections from other programs. It only
// receives: every text is parsed as a data message, and each "print_content" message is handed on
// (on the receiving thread, synchronously) to the job callback.
//
// Threads: Tick and Stop run on the owner's (window's) thread. Each server connection has one
// thread that connects and then receives; the listening socket has an accepting thread and each
// accepted connection a receiving thread. Callbacks are called from those threads. A connection
// whose server closed is marked closed by its thread and destroyed by the next Tick, so no thread
// ever destroys an object another thread is still inside. Stop (also run by the destructor) ends
// and joins every thread; a thread blocked in the job callback must be released by the owner
// first (see CWindowHandoff).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/msg/print_content.h"
#include "printterm/print_entry.h"
#include "printterm/print_term_settings.h"

class CNetSock;
class CWlLog;

class CPrintTermNet {
 public:
  enum State { kClosed = 0, kClosing = 1, kCreated = 2, kConnected = 3, kListening = 4 };

  struct Callbacks {
    std::function<void(const std::string& title)> set_title;
    std::function<void(CPrintJob job)> on_job;
    // A message box (text, caption) for the operator.
    std::function<void(const std::string& text, const std::string& caption)> report;
  };

  CPrintTermNet(std::string servers, int32_t listen_port, Callbacks callbacks, CWlLog* log);
  ~CPrintTermNet();
  CPrintTermNet(const CPrintTermNet&) = delete;
  CPrintTermNet& operator=(const CPrintTermNet&) = delete;

  // One tick of the reconnect timer (every 5000 ms).
  void Tick();
  void Stop();

  // Parses one received text and hands on a print job; other texts are dropped.
  void HandleText(const std::string& text);

  // The state of each server entry's connection (kClosed when it has none), in list order.
  std::vector<int> ServerStates() const;
  bool listening() const { return listen_fd_.load() >= 0; }
  std::size_t AcceptedCount() const;

 private:
  struct ServerConn;
  struct ServerEntry {
    CServerAddress address;
    std::unique_ptr<ServerConn> conn;
  };
  struct Accepted;

  void StartListening();
  void RunServer(ServerEntry* entry, ServerConn* conn);
  void RunAccept();
  void RunAccepted(Accepted* accepted);
  void ReapAccepted(bool all);
  void SetTitle(const std::string& title);

  const std::string servers_;
  const int32_t listen_port_;
  Callbacks callbacks_;
  CWlLog* log_;

  std::atomic<bool> stopping_{false};
  bool listen_tried_ = false;
  std::atomic<int> listen_fd_{-1};
  std::thread accept_thread_;

  mutable std::mutex entries_mutex_;  // guards the list against ServerStates from other threads
  std::vector<ServerEntry> entries_;
  bool entries_built_ = false;

  mutable std::mutex accepted_mutex_;
  std::list<std::unique_ptr<Accepted>> accepted_;
};
