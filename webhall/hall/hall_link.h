// HallLink: the gateway's standing connections to the queue server: one as a management console
// (the queues, counters and every client event) and one as a player (announcements, waiting
// lists, logins). Each received message (UTF-8) goes to `on_message`; when either connection is
// lost both are closed, `on_state(false)` is called, and a new pair is tried a second later
// until the server is back (`on_state(true)` once the console has its lists and the player is
// connected). While up, the console asks for the queues and the counters again every second, so
// that queues, counters and staff made or changed on /admin or by a desktop tool reach the pages
// without a restart: an answer that is the same as the last one is dropped, a changed one goes to
// `on_message` like the first, and a new queue's waiting list is asked for.
//
// Runs on the gateway's io_context: both connections are ServerLinks of common/proto, one pair
// per connected period, and the pause before the next period is a timer. The callbacks run on
// the link's strand, one at a time. Start and Stop from any thread; no callback begins after
// Stop has returned.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/proto/server_link.h"

class CWlLog;

namespace webhall {

struct ServerPorts {
  std::string host = "127.0.0.1";
  uint16_t console = 12011;  // port_eye
  uint16_t player = 12012;   // port_play
  uint16_t caller = 12010;   // port_viropr
  uint16_t outside = 1777;   // port_3pary
};

class HallLink : public std::enable_shared_from_this<HallLink> {
 public:
  using MessageFn = std::function<void(const std::string&)>;
  using StateFn = std::function<void(bool up)>;

  static std::shared_ptr<HallLink> Create(boost::asio::io_context& io, ServerPorts ports,
                                          CWlLog* log, MessageFn on_message, StateFn on_state);

  void Start();
  void Stop();

 private:
  HallLink(boost::asio::io_context& io, ServerPorts ports, CWlLog* log, MessageFn on_message,
           StateFn on_state);

  qms::proto::LinkOptions Options(const char* name, uint16_t port) const;
  // Runs fn(*this) on the strand unless stopped or the period has ended.
  template <class Fn>
  void Post(uint64_t period, Fn fn);

  // On the strand.
  void BeginPeriod();
  void OnConsole(uint64_t period, const std::string& text);
  // A changed queue list while up: the lists of the queues that are new.
  void AskNewQueueLists(const std::string& text);
  void PollConfiguration(uint64_t period);
  void EndPeriod(uint64_t period);

  boost::asio::io_context& io_;
  const ServerPorts ports_;
  CWlLog* const log_;
  const MessageFn on_message_;
  const StateFn on_state_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  std::atomic<bool> stopped_{false};

  // State below is used on the strand only.
  boost::asio::steady_timer retry_;
  boost::asio::steady_timer poll_;
  uint64_t period_ = 0;  // counts connected periods; events of an older one are dropped
  bool up_ = false;
  std::string queue_ids_;  // "A;B;" from the period's category_msg
  // The period's last queue and counter lists as received, so that an unchanged one is dropped.
  std::string last_queues_, last_counters_;
  std::shared_ptr<qms::proto::ServerLink> console_, player_;
};

}  // namespace webhall
