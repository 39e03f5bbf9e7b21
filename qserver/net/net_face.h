// CNetFace: the server's door to the network. Listens on six ports, one per kind of peer, keeps
// the live connections of each kind, runs every received command on one command thread (in
// arrival order, one at a time), and offers the queue logic sending to all peers of a kind or to
// one peer.
//
// Threads: one I/O thread runs accepts, reads and writes; the command thread runs the dispatch,
// and jobs handed to RunAsCommand, so that the queue core is only ever entered from that thread
// and needs no lock. Sending only queues bytes on the connections, so it never waits for a peer;
// players receive a broadcast 50 ms apart from one another (player n after n x 50 ms), without
// holding up commands. Every public operation may be called from any thread: the connection
// registry is the one state both threads touch, under its own lock.
//
// Hostile peers are held off here: each port accepts only the addresses its settings allow
// (NetSettings); an address may hold a limited number of connections, and all of them stay a
// reserve below the descriptor limit (accepting pauses a moment should descriptors run out all
// the same); a connection's commands take turns with other connections' (CommandQueue lanes) and
// are dropped when it is cut off or fails; and what a command holds back until it commits is
// bounded (kMaxHeldBytes): past that the command fails, as a command whose writes fail does.
#pragma once

#if defined(QMS_LAYER_CORE)
#error "the queue core knows its ports (qserver/core), not the network service"
#endif

#include <array>
#include <asio.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/msg/wl_data_msg.h"
#include "qserver/core/command_thread.h"
#include "qserver/core/outbox.h"
#include "qserver/core/peer_directory.h"
#include "qserver/net/command_handler.h"
#include "qserver/net/command_queue.h"
#include "qserver/net/connection_limits.h"
#include "qserver/net/connection_registry.h"
#include "qserver/net/net_connection.h"
#include "qserver/net/net_settings.h"
#include "qserver/net/peer_kind.h"
#include "qserver/net/receive_budget.h"
#include "qserver/net/refusal_log.h"

class CGlobalData;
class CWlLog;

class CNetFace : public Outbox, public PeerDirectory, public CommandThread {
 public:
  explicit CNetFace(CWlLog* log);
  ~CNetFace() override;
  CNetFace(const CNetFace&) = delete;
  CNetFace& operator=(const CNetFace&) = delete;

  // What a command may hold back while it runs (its replies and broadcasts), in bytes.
  static constexpr std::size_t kMaxHeldBytes = 32 * 1024 * 1024;

  // Where received texts and peer events go; set before StartSrv. Without a handler, texts are
  // dropped.
  void SetHandler(CommandHandler* handler) { handler_ = handler; }
  // Who may connect and how much a peer may make the server hold; set before StartSrv (the
  // defaults: any address, NetSettings' limits).
  void Configure(NetSettings settings);
  const NetSettings& settings() const { return settings_; }
  // Opens the listeners that are not open yet, on the ports of the global data, in the order
  // console, caller terminal, player, outside program, print terminal, hardware client. A port of
  // 0 takes any free port. Every kind is tried, whatever became of the kinds before it; false when
  // any failed (ListenFailure says why).
  bool StartSrv(const CGlobalData& global);
  void Stop() override;
  // Whether StartSrv has run: peers may connect and commands arrive on the command thread. Any
  // thread.
  bool Serving() const override { return serving_.load(); }
  // The port a kind listens on; 0 when it does not listen.
  int ListeningPort(PeerKind kind) const;
  // Why the last StartSrv could not open a kind's port, in the system's words ("Address already
  // in use"); empty when it listens or was not tried.
  std::string ListenFailure(PeerKind kind) const;
  // How many peers of a kind are connected now; any thread.
  int PeerCount(PeerKind kind) const { return registry_.Count(kind); }

  // The outbox (see Outbox). Players receive a text to all of them 50 ms apart.
  // A peer that is not one of this service's connections is sent nothing.
  void SendText(const PeerPtr& peer, std::string_view text) override;
  // Consoles are sent only once a controller login is stored on them.
  int SendToKind(PeerKind kind, std::string_view text, std::string_view state_key = {}) override;
  int SendToConsoles(std::string_view text, std::string_view gateway_text) override;

  // Holds back what the calling thread sends from now on (to the peers it would go to now, in the
  // same order) until ReleaseSends, so that the sends of a command leave only once its writes are
  // committed; DropSends ends the hold and forgets them (the command was undone). Sends from
  // other threads are not held. Not nested: one thread holds at a time.
  void HoldSends() override;
  void ReleaseSends() override;
  void DropSends() override;

  // The live connections, and the lookups by login (see PeerDirectory).
  const ConnectionRegistry& connections() const { return registry_; }
  PeerPtr FindCallerByStaffer(std::string_view staffer_id) const override {
    return registry_.FindCallerByStaffer(staffer_id);
  }
  PeerPtr FindCallerByCounter(std::string_view counter_id) const override {
    return registry_.FindCallerByCounter(counter_id);
  }
  PeerPtr FindConsoleByController(std::string_view controller_id) const override {
    return registry_.FindConsoleByController(controller_id);
  }
  int GetUserList(std::vector<CWlUserList::User>& users) const override {
    return registry_.GetUserList(users);
  }
  int CountCallersOfQueue(std::string_view queue_id) const override {
    return registry_.CountCallersOfQueue(queue_id);
  }
  int GetOutsideCount() const override { return registry_.Count(PeerKind::kOutside); }
  bool HasPrinters() const override { return registry_.Count(PeerKind::kPrinter) > 0; }

  // The first IPv4 address of this host's name, dotted; empty (and reported) when not found.
  static std::string GetLocalAddress(CWlLog* log);

  // The command thread (see CommandThread).
  void PostCommandAt(std::chrono::steady_clock::time_point when,
                     std::function<void()> job) override;
  std::size_t CommandsWaiting() const override { return commands_.Pending(); }
  bool RunAsCommand(const std::function<void()>& job,
                    const std::function<bool()>& give_up) override;

 private:
  bool OpenListener(PeerKind kind, int port);
  void Accept(PeerKind kind);
  void OnAccept(PeerKind kind, asio::ip::tcp::socket socket);
  // Whether a new connection may stay; a refused one is logged (throttled) and closed at once.
  bool Admit(PeerKind kind, const std::string& address);
  void OnMessage(const ConnectionPtr& c, std::string text);
  void OnClosed(const ConnectionPtr& c, CNetConnection::CloseReason why);
  void HandleCommand(const ConnectionPtr& c, const std::string& text);
  // Logs a command's exception: the kind's own line, then what it was and who sent the command.
  // Queues the text on each of the peers (players 50 ms apart); how many.
  int SendToPeers(PeerKind kind, std::vector<ConnectionPtr> peers, std::string_view text,
                  std::string_view state_key);
  void LogCommandFailure(const ConnectionPtr& c, std::string_view what);
  // Whether the calling thread's sends are held.
  bool Holding() const;
  // Runs a send of `bytes`: held when the calling thread holds its sends (throwing when that
  // would hold more than kMaxHeldBytes); at once on the network thread; otherwise as a job of
  // the network thread, so that sends from any thread leave in the order they were made.
  void Deliver(std::function<void()> send, std::size_t bytes);

  CWlLog* log_;
  CommandHandler* handler_ = nullptr;
  asio::io_context io_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread io_thread_;
  std::array<std::unique_ptr<asio::ip::tcp::acceptor>, 6> listeners_;
  std::array<int, 6> ports_{};
  std::array<std::string, 6> listen_failures_;
  std::atomic<bool> serving_{false};

  NetSettings settings_;
  // The I/O thread's: accepting, and the ends of connections.
  std::unique_ptr<ConnectionLimits> limits_;
  RefusalLog refusals_;
  std::unique_ptr<asio::steady_timer> accept_pause_;
  bool out_of_descriptors_ = false;
  ReceiveBudget budget_;

  ConnectionRegistry registry_;

  CommandQueue commands_;
  // Hands a caller terminal that went away to the dispatch; after a hold, only when no other
  // terminal has taken its counter up meanwhile.
  void PostCallerClosed(const ConnectionPtr& c, bool after_hold);
  // The logins the gateway holds after their connection went, each waiting out its grace
  // (touched on the network thread only).
  std::set<std::shared_ptr<asio::steady_timer>> holds_;
  std::atomic<bool> stopping_{false};

  // The thread whose sends are held, and what it sent meanwhile (touched by that thread only).
  std::atomic<std::thread::id> holder_{};
  std::vector<std::function<void()>> held_;
  std::size_t held_bytes_ = 0;
};
