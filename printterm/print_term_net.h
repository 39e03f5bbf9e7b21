// CPrintTermNet: the print terminal's connections. It keeps one TCP connection to each queue
// server of the servers text (connecting again at the next tick after a server closes, or after a
// failed attempt), and, with a listening port, accepts connections from other programs. It only
// receives: every text is parsed as a data message, and each "print_content" message is handed on
// (on the I/O thread, synchronously) to the job callback.
//
// Threads: Tick and Stop run on the owner's (window's) thread. Every connection, the servers'
// (one-shot ServerLinks) and the accepted ones, runs on one I/O thread of its own, which calls
// the callbacks; a job waits there until the owner has taken it. Stop (also run by the
// destructor) ends every connection and the I/O thread; a thread blocked in the job callback
// must be released by the owner first (see CWindowHandoff).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "common/msg/print_content.h"
#include "common/proto/io_thread.h"
#include "printterm/print_entry.h"
#include "printterm/print_term_settings.h"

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
  // Waits until no connection attempt is under way (each entry connected, or failed and left for
  // the next tick); false when one still is after the timeout.
  bool WaitUntilSettled(std::chrono::milliseconds timeout) const;
  bool listening() const { return listening_.load(); }
  std::size_t AcceptedCount() const { return accepted_.load(); }

 private:
  struct ServerConn;
  struct ServerEntry {
    CServerAddress address;
    std::shared_ptr<ServerConn> conn;
  };
  class Accepted;

  void StartListening();
  void Accept();
  void Connect(ServerEntry& entry);
  void SetTitle(const std::string& title);
  // On the I/O thread: an attempt or a connection has ended, or connected.
  void Settle(ServerConn* conn, int state);

  const std::string servers_;
  const int32_t listen_port_;
  Callbacks callbacks_;
  CWlLog* log_;

  qms::proto::IoThread io_;  // before everything that runs on it
  std::atomic<bool> stopping_{false};
  bool listen_tried_ = false;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;  // used on the I/O thread
  std::atomic<bool> listening_{false};
  std::atomic<std::size_t> accepted_{0};                // accepted connections still open
  std::vector<std::weak_ptr<Accepted>> accepted_open_;  // used on the I/O thread, for Stop

  mutable std::mutex entries_mutex_;  // guards the list against ServerStates from other threads
  std::vector<ServerEntry> entries_;
  bool entries_built_ = false;

  mutable std::mutex settle_mutex_;  // taken before entries_mutex_
  mutable std::condition_variable settled_;
};
