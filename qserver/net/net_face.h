// CNetFace: the server's door to the network. Listens on six ports, one per kind of peer, keeps
// the live connections of each kind, runs every received command on one command thread (in
// arrival order, one at a time, under lock()), and offers the queue logic sending to all peers of a
// kind or to one peer.
//
// Threads: one I/O thread runs accepts, reads and writes; the command thread runs the dispatch.
// Sending only queues bytes on the connections, so it never waits for a peer; players receive a
// broadcast 50 ms apart from one another (player n after n x 50 ms), without holding up commands.
// Every public operation may be called from any thread.
#pragma once

#include <array>
#include <asio.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/msg/wl_data_msg.h"
#include "qserver/net/command_queue.h"
#include "qserver/net/net_connection.h"
#include "qserver/net/peer_kind.h"

class CDataFace;
class CWlLog;

using ConnectionPtr = std::shared_ptr<CNetConnection>;

class CNetFace {
 public:
  CNetFace(CDataFace& core, CWlLog* log);
  ~CNetFace();
  CNetFace(const CNetFace&) = delete;
  CNetFace& operator=(const CNetFace&) = delete;

  // Opens the listeners that are not open yet, in the order console, caller terminal, player,
  // outside program, print terminal, hardware client. A port of 0 takes any free port.
  bool StartSrv();
  void Stop();
  // The port a kind listens on; 0 when it does not listen.
  int ListeningPort(PeerKind kind) const;

  int SendToCallers(std::string_view text);
  int SendToConsoles(std::string_view text);
  // With a `state_key`, the text is the whole of some state (a queue's waiting list): a player
  // that has not yet been sent the previous one with that key gets only this one.
  int SendToPlayers(std::string_view text, std::string_view state_key = {});
  int SendToOutside(std::string_view text);
  int SendToHardware(std::string_view text);
  // Converts the message once and sends it to every print terminal; nothing when none is there.
  void SendToPrinters(const CWlDataMsg& msg);
  void SendText(const ConnectionPtr& connection, std::string_view text);

  ConnectionPtr FindCallerByStaffer(std::string_view staffer_id) const;
  ConnectionPtr FindCallerByCounter(std::string_view counter_id) const;
  ConnectionPtr FindConsoleByController(std::string_view controller_id) const;
  // Logged-in staff (callers first) and controllers.
  int GetUserList(std::vector<CWlUserList::User>& users) const;
  int GetOutsideCount() const;
  bool HasPrinters() const;
  // Logged-in caller terminals whose counter serves the queue.
  int CountCallersOfQueue(std::string_view queue_id) const;

  // The first IPv4 address of this host's name, dotted; empty (and reported) when not found.
  static std::string GetLocalAddress(CWlLog* log);

  // Runs a job on the command thread, in turn with the received commands, and waits for it; false
  // when it did not run (the service is stopping). `give_up` is polled while waiting.
  bool RunAsCommand(const std::function<void()>& job, const std::function<bool()>& give_up);

  // The lock every command runs under; recursive.
  std::recursive_mutex& lock() { return lock_; }

 private:
  bool OpenListener(PeerKind kind);
  void Accept(PeerKind kind);
  void OnAccept(PeerKind kind, asio::ip::tcp::socket socket);
  void AddToList(const ConnectionPtr& c);
  void OnMessage(const ConnectionPtr& c, std::string text);
  void OnClosed(const ConnectionPtr& c, std::string_view why);
  void HandleCommand(const ConnectionPtr& c, const std::string& text);
  int SendToKind(PeerKind kind, std::string_view text, std::string_view state_key = {});
  std::vector<ConnectionPtr> Snapshot(PeerKind kind) const;
  ConnectionPtr FindByLogin(PeerKind kind, std::string_view key, std::string_view value) const;

  CDataFace& core_;
  CWlLog* log_;
  asio::io_context io_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread io_thread_;
  std::array<std::unique_ptr<asio::ip::tcp::acceptor>, 6> listeners_;
  std::array<int, 6> ports_{};

  mutable std::mutex lists_mutex_;
  std::array<std::vector<ConnectionPtr>, 6> lists_;

  std::recursive_mutex lock_;
  CommandQueue commands_;
};
