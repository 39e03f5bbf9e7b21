// CGateway: the web hall. Serves the pages (board, counter, kiosk, dashboard) and their files
// over HTTP, pushes live changes over WebSocket, and talks to the queue server as its ordinary
// peers: a console and a player (CHallLink) for what the pages show, one caller terminal per
// logged-in counter page (CCounterDesk), and an outside program for each kiosk ticket
// (CKioskTicket). Of the queue database it writes only the administration's accounts and audit
// rows, through a writable connection of their own; the dashboard's figures and the logins read
// it through read-only connections.
//
// Laid out as listener (CListener), HTTP session, WebSocket session, a hub that keeps the shared
// state (CHallHub) and a route table (routes.h); HallServices holds what they share.
//
// Threads: one network thread runs the io_context: every session and every connection to the
// server. Worker threads run what blocks, each kind on its own so that none waits behind
// another: statistics, speech, and dashboard password checks (one at a time: each takes a large
// block of memory). Start and Stop are called from one controlling thread.
//
// A hostile hall network is expected: failed passwords make their address wait (doubling up to a
// minute), tickets are limited per address, requests from other sites are refused, each address
// may hold a limited number of connections, and running out of descriptors closes the oldest
// idle connection instead of spinning.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webhall/hall/hall_link.h"
#include "webhall/hall/speech.h"

class CWlLog;

namespace webhall {

struct GatewayOptions {
  std::string address = "0.0.0.0";
  uint16_t port = 8080;  // 0: any free port
  ServerPorts server;
  std::string www_dir;  // the pages' files
  // Chart.js, served as /static/vendor/chart.js (Debian's libjs-chart.js)
  std::string chart_js = "/usr/share/javascript/chart.js/chart.min.js";
  std::string dashboard_hash;  // Argon2id hash of the dashboard password; empty: no dashboard
  std::string db_connection;   // the queue database, for statistics; empty: no statistics
  // The same database, writable, for the administration's changes only; empty: no changes.
  std::string admin_connection;
  // A counter page without any action is logged off after this.
  std::chrono::seconds counter_idle{240 * 60};
  // A dashboard login lasts this long after its last use.
  std::chrono::seconds dashboard_session{60 * 60};
  // The Host names the gateway answers to; empty: this machine's own names and addresses.
  std::vector<std::string> host_names;
  // Kiosk tickets one address may take in any minute.
  int tickets_per_minute = 20;
  // A ticket page alerts its visitor with this many people or fewer ahead.
  int ticket_near_places = 3;
  // Connections one address may hold open at once (pages, requests, push channels).
  int connections_per_address = 100;
  SpeechOptions speech;
  CWlLog* log = nullptr;
};

class CGateway {
 public:
  explicit CGateway(GatewayOptions options);
  ~CGateway();
  CGateway(const CGateway&) = delete;
  CGateway& operator=(const CGateway&) = delete;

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
