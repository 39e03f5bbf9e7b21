// Peers of the server for the load programs: one connection (a one-shot ServerLink on an
// IoThread of its own, so that each peer reads in parallel with the others, as real peers do),
// which hands every message to an observer and keeps the kinds it is asked to keep for Await.
// Plus quick readers of the few message fields the load programs need.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/proto/io_thread.h"
#include "common/proto/server_link.h"

namespace qms::bench {

// The value of attribute `name` of the first element `element` of a message; empty when absent.
// A plain scan, no XML parsing: the load programs read thousands of messages a second on the
// machine that runs the server.
std::string_view AttrOf(std::string_view message, std::string_view element, std::string_view name);
// The kind of a data message ("content" of its root "DataContent").
std::string_view ContentOf(std::string_view message);
// The error number of a data message; 0 when there is none.
int ErrOf(std::string_view message);

class Peer {
 public:
  using Observer = std::function<void(const std::string& message)>;

  // Connects to 127.0.0.1:port. Messages whose kind is in `keep` wait for Await; every message
  // also goes to the observer (when given), on the peer's I/O thread.
  Peer(int port, std::set<std::string, std::less<>> keep = {}, Observer observer = {});
  // Stops the reader and closes the connection.
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
  }
  // False once the server has closed the connection (or it failed).
  bool open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

  // Sends an envelope built from its parts.
  bool Command(std::string_view name, std::string_view data = {}, std::string_view p1 = {},
               std::string_view p2 = {}, std::string_view p3 = {}, std::string_view p4 = {});
  // Sends a plain text (a slash-format command).
  bool Text(std::string_view text);

  // The next kept message of that kind, removed from the kept ones; empty when none arrives in
  // time (or the connection ended).
  std::string Await(std::string_view content, std::chrono::milliseconds timeout);
  // Forgets the kept messages.
  void ClearKept();
  // Messages received so far.
  uint64_t received() const { return received_; }

 private:
  void Opened(bool up);
  void Received(std::string text);

  std::set<std::string, std::less<>> keep_;
  Observer observer_;
  qms::proto::IoThread io_;  // before the link, which it outlives
  std::shared_ptr<qms::proto::ServerLink> link_;
  std::atomic<uint64_t> received_{0};
  mutable std::mutex mutex_;  // guards the members below
  std::condition_variable arrived_;
  bool attempted_ = false;  // the connection was made or refused
  bool connected_ = false;
  bool open_ = false;
  std::deque<std::string> kept_;
};

// A caller terminal: logs a staff member in at a counter on connecting, then calls. Its peer keeps
// the replies "Login", "CurClient" and "counter_list".
class CallerTerminal {
 public:
  CallerTerminal(int port, std::string staffer, std::string counter, Peer::Observer observer = {});
  // The "Login" reply came without error.
  bool logged_in() const { return logged_in_; }
  // Sends "Call" for the counter and waits for the "CurClient" reply: the called client's id, 0
  // when there was nobody to call, -1 when no reply came in time.
  int Call(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  Peer& peer() { return peer_; }
  const std::string& counter() const { return counter_; }
  const std::string& staffer() const { return staffer_; }

 private:
  Peer peer_;
  std::string staffer_;
  std::string counter_;
  bool logged_in_ = false;
};

}  // namespace qms::bench
