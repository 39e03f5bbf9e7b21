// Gateway: the web hall. Serves the pages (board, counter, kiosk, dashboard) and their files
// over HTTP, pushes live changes over WebSocket, and talks to the queue server as its ordinary
// peers: a console and a player (HallLink) for what the pages show, one caller terminal per
// logged-in counter page (CounterDesk), and an outside program for each kiosk ticket
// (KioskTicket). Of the queue database it writes only the administration's accounts and audit
// rows, through a writable connection of their own; the dashboard's figures and the logins read
// it through read-only connections.
//
// Laid out in layers: the HTTP layer (Listener, HttpSession, RouteTable) knows no hall; the hall
// layer keeps the shared state (HallHub) and the links to the server; each page family of the
// pages layer adds its own routes to the one route table (PageFiles, HallRoutes, TicketRoutes,
// DashboardRoutes, ReportRoutes, AdminRoutes, and PageChannels for the push channels). The gateway
// owns them all and gives each the parts it needs.
//
// Threads: one network thread runs the io_context: every session and every connection to the
// server. Worker threads run what blocks, each kind on its own so that none waits behind
// another: statistics, speech, the administration's changes, and dashboard password checks (one at
// a time: each takes a large block of memory). Start and Stop are called from one controlling
// thread.
//
// A hostile hall network is expected: failed passwords make their address wait (doubling up to a
// minute), tickets are limited per address, requests from other sites are refused, each address
// may hold a limited number of connections, and running out of descriptors closes the oldest
// idle connection instead of spinning.
#pragma once

#include "webhall/app/layer_guard.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webhall/hall/speech.h"
#include "webhall/http/listener.h"
#include "webhall/pages/page_options.h"

namespace webhall {

// The listening address and its limits, the pages' settings, and the voice of the calls.
struct GatewayOptions : ListenOptions, PageOptions {
  SpeechOptions speech;
};

class Gateway {
 public:
  explicit Gateway(GatewayOptions options);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Binds the listening address and starts every thread; false with `error` set when the address
  // cannot be bound.
  bool Start(std::string& error);
  // Closes every page and connection (counter pages' terminals log off) and joins every thread.
  void Stop();
  // The bound port (after Start).
  uint16_t port() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace webhall
