// WsSession: one page's push channel. Boards, kiosks and dashboards only listen; a counter page
// logs in through it and then owns one caller-terminal connection (CounterDesk), closed with the
// page. What the hub sends arrives as shared immutable payloads, written from a bounded queue: a
// page that stops reading is closed rather than kept growing. The counter page's commands are a
// table of small handlers.
//
// Threads: everything runs on the network thread (one thread runs the io_context); Deliver may be
// called from any thread and posts there.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <deque>
#include <map>
#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "webhall/hall/counter_desk.h"
#include "webhall/http/connection_slot.h"
#include "webhall/http/http_reply.h"
#include "webhall/http/route_table.h"
#include "webhall/pages/hall_services.h"

namespace webhall {

class WsSession : public HallPage, public std::enable_shared_from_this<WsSession> {
 public:
  enum class Role { kBoard, kKiosk, kDashboard, kCounter, kTicket };
  // Payloads waiting to be written past which the page counts as gone.
  static constexpr std::size_t kMaxQueued = 512;

  WsSession(HallServices& hall, boost::asio::ip::tcp::socket socket,
            std::unique_ptr<ConnectionSlot> slot, Role role, PageFilter filter, std::string token);
  ~WsSession() override;

  void Run(Request req);
  void Deliver(std::shared_ptr<const std::string> payload) override;
  void Shut() override;
  void Close();

 private:
  using Form = std::map<std::string, std::string>;
  using Op = void (WsSession::*)(const std::string& op, const Form& form);

  void Send(std::string text) { Queue(std::make_shared<const std::string>(std::move(text))); }
  void Queue(std::shared_ptr<const std::string> payload);
  void Write();
  void Read();
  void Gone();
  void ArmIdle();
  void WatchLogin();
  void Reply(const std::string& op, bool ok, const std::string& msg);

  // The counter page's commands.
  void OnPage(const std::string& text);
  void OpPing(const std::string& op, const Form& form);
  void OpLogin(const std::string& op, const Form& form);
  void OpCall(const std::string& op, const Form& form);
  void OpRecall(const std::string& op, const Form& form);
  void OpDone(const std::string& op, const Form& form);
  void OpPause(const std::string& op, const Form& form);
  void OpTransfer(const std::string& op, const Form& form);
  void OpLogout(const std::string& op, const Form& form);
  void SendToDesk(const std::string& op, const std::string& envelope);
  void OnLogin(const DeskLogin& login, const std::string& staff, const std::string& counter);
  void OnDesk(const std::string& xml);
  void OnDeskClosed();
  void EndDesk();

  HallServices& hall_;
  std::unique_ptr<ConnectionSlot> slot_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  const Role role_;
  const PageFilter filter_;
  const std::string token_;  // the dashboard login this page lives on, or a ticket page's token
  boost::beast::flat_buffer in_;
  std::deque<std::shared_ptr<const std::string>> out_;
  bool closed_ = false;
  bool gone_ = false;
  boost::asio::steady_timer idle_;

  // Counter pages.
  bool logging_in_ = false;
  std::string counter_;  // the counter it is logged in at
  std::shared_ptr<CounterDesk> desk_;
};

// The /ws upgrade: a page's push channel for its role ("board" with its queues and counters,
// "kiosk", "counter", "ticket" with a known token, "dashboard" with a login); false for anything
// else.
bool AcceptPage(HallServices& hall, UpgradeCall& call);

}  // namespace webhall
