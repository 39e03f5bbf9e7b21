// PageChannels: the pages' push channels (the /ws upgrade) and what they share: the network, the
// hub, the server's ports for the counters' terminals, the ticket tokens and browser logins they
// are let in by, their timings, and the failed staff passwords (each address waits, doubling to
// about a minute).
#pragma once

#include "webhall/pages/layer_guard.h"

#include <chrono>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/io_context.hpp>

#include "webhall/hall/hall_hub.h"
#include "webhall/hall/hall_link.h"
#include "webhall/hall/ticket_view.h"
#include "webhall/http/attempt_limits.h"
#include "webhall/http/dashboard_logins.h"
#include "webhall/http/route_table.h"
#include "webhall/pages/counter_session.h"

class CWlLog;

namespace webhall {

struct PageChannels {
  PageChannels(boost::asio::io_context& io, HallHub& hub, ServerPorts server,
               TicketTokens& ticket_tokens, DashboardLogins& dashboard_logins,
               std::chrono::seconds counter_idle, std::chrono::seconds counter_grace,
               const std::string& counter_store, int ticket_near_places, CWlLog* log);
  void AddRoutes(RouteTable& table);
  // A page's push channel for its role ("board" with its queues and counters, "kiosk",
  // "counter", "ticket" with a known token, "dashboard" with a login); false for anything else.
  bool Accept(UpgradeCall& call);

  boost::asio::io_context& io;
  HallHub& hub;
  const ServerPorts server;
  TicketTokens& ticket_tokens;
  DashboardLogins& dashboard_logins;
  const std::chrono::seconds counter_idle;  // a counter page without any action is logged off
  const int ticket_near_places;             // a ticket page alerts with this many ahead or fewer
  CWlLog* const log;
  FailureBackoff staff_failures{kFirstPasswordWait, kLongestPasswordWait};
  // The counters' logins, each kept for the grace period after its page has gone.
  CounterSessions sessions;
};

}  // namespace webhall
