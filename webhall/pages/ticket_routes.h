// TicketRoutes: the routes of a visitor's phone: "/t/<token>", the ticket page, and
// "/t/<token>/qr.svg", the QR code of its address, and the visit's rating (POST /api/rate). A
// token is looked up in the database (on the statistics worker) the first time and remembered for
// the day; anything unknown, expired or not of a token's form gets the same plain 404 page, so
// that tokens cannot be told apart by guessing. Requests per address are limited.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <cstddef>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/io_context.hpp>

#include "webhall/hall/hall_link.h"
#include "webhall/hall/ticket_view.h"
#include "webhall/http/attempt_limits.h"
#include "webhall/http/route_table.h"
#include "webhall/pages/db_worker.h"
#include "webhall/pages/page_files.h"

class CWlLog;

namespace webhall {

class TicketRoutes {
 public:
  TicketRoutes(boost::asio::io_context& io, ServerPorts server, TicketTokens& tokens,
               DbWorker& statistics, const PageFiles& files, CWlLog* log);
  void AddRoutes(RouteTable& table);

 private:
  // False, with the refusal sent, when the address has asked too often.
  bool Admit(RouteCall& c);
  void Ticket(RouteCall& c);
  // POST /api/rate (token, score 1-5, remark): the visit's rating, sent on to the server;
  // answered {"ok","result","msg"} with the server's result word and its Chinese text.
  void Rate(RouteCall& c);

  boost::asio::io_context& io_;
  const ServerPorts server_;
  TicketTokens& tokens_;
  DbWorker& statistics_;
  const PageFiles& files_;
  CWlLog* const log_;
  RateWindow pages_{60, std::chrono::seconds(60)};  // a phone's ticket page, its code, its rating
};

// A rating's remark: at most this many bytes of UTF-8.
inline constexpr std::size_t kRemarkBytes = 300;

}  // namespace webhall
