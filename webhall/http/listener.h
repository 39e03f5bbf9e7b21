// Listener: accepts the hall's connections. Each address may hold a limited number at once (a
// ConnectionSlot each, given back when the connection ends). All together they stay some way
// below the process's descriptor limit, so that the links to the server, the counters'
// terminals, speech and files always find descriptors: at that mark a new connection first
// closes the oldest idle HTTP connection (one waiting for a request). Should descriptors run out
// all the same, accepting pauses a moment and closes the oldest idle one, so that a flood of idle
// sockets neither makes the gateway spin nor locks new pages out.
//
// Threads: Start and Stop are posted to, and everything runs on, the network thread; slots are
// given back from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/base/thread_annotations.h"
#include "webhall/http/connection_slot.h"
#include "webhall/http/http_session.h"

class CWlLog;

namespace webhall {

struct ListenOptions {
  std::string address = "0.0.0.0";
  uint16_t port = 8080;  // 0: any free port
  // The Host names the gateway answers to; empty: this machine's own names and addresses.
  std::vector<std::string> host_names;
  // Connections one address may hold open at once (pages, requests, push channels).
  int connections_per_address = 100;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(boost::asio::io_context& io, HttpSite site, int connections_per_address, CWlLog* log);

  bool Listen(const std::string& address, uint16_t port, std::string& error);
  uint16_t port() const { return port_; }
  void Start();
  void Stop();  // network thread

  // Idle HTTP connections, oldest first (network thread).
  uint64_t MarkIdle(std::weak_ptr<HttpSession> session);
  void ClearIdle(uint64_t key) { idle_.erase(key); }

  void Release(const std::string& address);

 private:
  void Accept();
  void OnAccepted(boost::asio::ip::tcp::socket socket);
  bool CloseOldestIdle();

  const HttpSite site_;
  const int per_address_limit_;
  CWlLog* const log_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;
  uint16_t port_ = 0;
  // Network thread only.
  std::map<uint64_t, std::weak_ptr<HttpSession>> idle_;
  uint64_t idle_seq_ = 0;
  bool out_of_descriptors_ = false;

  int max_connections_;  // the descriptor limit less a reserve

  qms::Mutex mutex_;
  std::map<std::string, int> per_address_ QMS_GUARDED_BY(mutex_);
  int connections_ QMS_GUARDED_BY(mutex_) = 0;
};

}  // namespace webhall
