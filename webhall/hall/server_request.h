// ServerRequest: one request to the queue server with a deadline, on a connection of its own to
// the port for outside programs (a kiosk ticket, a visitor's rating). The command is sent once
// the connection is up; then each message received, the connection's end, and the deadline are
// the owner's events, until the owner has its answer and stops the request. The events hold
// what they capture until then, so an owner may live in them.
//
// Runs on the gateway's io_context, no thread of its own: the events run on the request's
// strand, one at a time. Create, Start and Stop from any thread; no event begins after Stop.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/proto/server_link.h"
#include "webhall/hall/hall_link.h"

namespace webhall {

class ServerRequest : public std::enable_shared_from_this<ServerRequest> {
 public:
  struct Events {
    std::function<void(const std::string& text)> message;
    std::function<void(qms::proto::LinkEnd why)> ended;  // the connection ended or never came
    std::function<void()> deadline;                      // the deadline passed
  };

  static std::shared_ptr<ServerRequest> Create(boost::asio::io_context& io,
                                               const ServerPorts& ports, std::string command,
                                               Events events);
  void Start(std::chrono::milliseconds deadline);
  void Stop();

  ServerRequest(boost::asio::io_context& io, std::string command, Events events);

 private:
  // Runs fn(*this) on the strand unless stopped.
  template <class Fn>
  void Post(Fn fn);

  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::steady_timer deadline_;  // on strand_
  const std::string command_;
  Events events_;                                 // on strand_; dropped at Stop
  std::shared_ptr<qms::proto::ServerLink> link_;  // set once in Create
  std::atomic<bool> stopped_{false};
};

}  // namespace webhall
