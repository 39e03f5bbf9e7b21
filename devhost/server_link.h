// CServerLink: one connection of the hardware host to a port of the queue server, kept up by its
// own thread: it connects, hands every received message to the owner's callback (on that
// thread), and when the server goes away or is not there yet it logs that once and tries again
// every `retry` until it is stopped.
//
// Thread-safe: Send may be called from any thread; the callbacks run on the link's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/net/net_sock.h"

class CWlLog;

namespace devhost {

class CServerLink {
 public:
  using OnMessage = std::function<void(const std::string&)>;
  using OnConnect = std::function<void()>;

  CServerLink(std::string name, std::string host, int port, std::chrono::milliseconds retry,
              CWlLog* log, OnMessage on_message, OnConnect on_connect = {});
  ~CServerLink();
  CServerLink(const CServerLink&) = delete;
  CServerLink& operator=(const CServerLink&) = delete;

  void Start();
  // Ends the connection and the thread; returns once the thread has ended.
  void Stop();
  // False when not connected or the send failed.
  bool Send(const std::string& text);
  bool connected() const { return connected_; }

 private:
  void Run();
  bool Pause(std::chrono::milliseconds how_long);

  std::string name_, host_;
  int port_;
  std::chrono::milliseconds retry_;
  CWlLog* log_;
  OnMessage on_message_;
  OnConnect on_connect_;

  std::mutex mutex_;  // guards sock_, stop_ waits
  std::condition_variable wake_;
  std::shared_ptr<CNetSock> sock_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::thread thread_;
};

}  // namespace devhost
