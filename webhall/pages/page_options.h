// PageOptions: the settings of the hall's pages and of their links to the queue server.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <chrono>
#include <string>
#include <vector>

#include "webhall/hall/hall_link.h"

class CWlLog;

namespace webhall {

struct PageOptions {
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
  // A counter's login waits this long for its page to come back (a reload, a new tab).
  // The server holds it as long when the gateway itself goes (a restart).
  std::chrono::seconds counter_grace{120};
  // Where the counters' logins are noted for a restart (ResumeStore); empty: nowhere.
  std::string counter_store;
  // A dashboard login lasts this long after its last use.
  std::chrono::seconds dashboard_session{60 * 60};
  // Kiosk tickets one address may take in any minute.
  int tickets_per_minute = 20;
  // A ticket page alerts its visitor with this many people or fewer ahead.
  int ticket_near_places = 3;
  // The pages are reached over https through a proxy (the session cookie is then Secure); or the
  // proxies whose "X-Forwarded-Proto" says so (HttpsOrigin).
  bool behind_https = false;
  std::vector<std::string> https_proxies;
  CWlLog* log = nullptr;
};

}  // namespace webhall
