// HallRoutes: what the board, the kiosk and the counter page ask for over HTTP: the calls' sounds
// (/speech/N.wav), the queues and whether the server is there (/api/queues, /api/health), and a
// kiosk's ticket (POST /api/ticket, limited per address).
#pragma once

#include "webhall/pages/layer_guard.h"

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/io_context.hpp>

#include "webhall/hall/hall_hub.h"
#include "webhall/hall/hall_link.h"
#include "webhall/http/attempt_limits.h"
#include "webhall/http/route_table.h"

class CWlLog;

namespace webhall {

class HallRoutes {
 public:
  HallRoutes(boost::asio::io_context& io, HallHub& hub, ServerPorts server, int tickets_per_minute,
             CWlLog* log);
  void AddRoutes(RouteTable& table);

 private:
  void Speech(RouteCall& c);
  void Queues(RouteCall& c);
  void Health(RouteCall& c);
  void Ticket(RouteCall& c);

  boost::asio::io_context& io_;
  HallHub& hub_;
  const ServerPorts server_;
  CWlLog* const log_;
  RateWindow tickets_;
};

}  // namespace webhall
