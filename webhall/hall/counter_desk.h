// CounterDesk: the caller-terminal connection a logged-in counter page owns. It connects to the
// server's caller port, logs the staff member in at the counter, and then carries the page's
// commands. Closing it logs the counter off. The desk asks the server, with the gateway's secret,
// to hold the login for a grace period when its connection goes without a logoff (the gateway
// restarting): a new desk then takes that login up again without the password (a resume).
// Runs on the gateway's io_context; no thread of its own.
//
// Events run on the desk's strand: `login` once (the server's answer, or why there was none),
// then `message` for each message the terminal receives and `closed` once when it ends. Dropping
// the desk disconnects the terminal.
// Open, Send and Close from any thread.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/proto/server_link.h"
#include "webhall/hall/hall_link.h"

namespace webhall {

struct DeskLogin {
  // Empty when logged in; otherwise the server's refusal or why it could not be asked.
  std::string error;
  bool answered = false;  // the server answered (a refusal counts as a failed password)
  std::string staffer_name;
  std::set<std::string> queues;  // of the staff member and the counter
};

// Who logs in where, and how.
struct DeskRequest {
  std::string staff;
  std::string password;  // unused by a resume
  std::string counter;
  bool resume = false;           // take up the login the server holds for the gateway
  std::chrono::seconds hold{0};  // how long the server keeps the login once the link goes
};

class CounterDesk : public std::enable_shared_from_this<CounterDesk> {
 public:
  struct Events {
    std::function<void(const DeskLogin&)> login;
    std::function<void(const std::string& xml)> message;
    std::function<void()> closed;
  };

  static std::shared_ptr<CounterDesk> Open(boost::asio::io_context& io, const ServerPorts& ports,
                                           const DeskRequest& request, Events events);
  bool Send(const std::string& envelope) { return link_ && link_->Send(envelope); }
  // Logs the counter off (the texts sent before it go first), then disconnects.
  void Close();
  // Closes once the login's answer has come (or did not come in time); the desk keeps itself
  // until then.
  void Abandon();

  CounterDesk(boost::asio::io_context& io, std::string counter, Events events);
  ~CounterDesk();

 private:
  void OnMessage(const std::string& text);  // on the strand
  void Answer(DeskLogin login);             // on the strand

  const std::string counter_;
  const Events events_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  std::shared_ptr<qms::proto::ServerLink> link_;  // set once in Open
  std::atomic<bool> finishing_{false};            // closed with a logoff still to be written
  // State below is used on the strand only.
  boost::asio::steady_timer answer_timer_;
  bool answered_ = false;
  bool closed_ = false;
  bool abandoned_ = false;
  std::shared_ptr<CounterDesk> keep_;  // an abandoned desk waiting for its answer
};

}  // namespace webhall
