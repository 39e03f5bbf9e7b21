// HallServices: what the gateway's sessions and routes share: the settings, the network's
// io_context, the hub, the checks on what a client may do, and the workers for what blocks
// (statistics from the database, speech, password checks, each kind on its own so that none
// waits behind another). Owned by the gateway; every member is thread-safe or immutable.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "common/base/wl_log.h"
#include "common/db/ado_database.h"
#include "webhall/hall/hall_hub.h"
#include "webhall/hall/ticket_view.h"
#include "webhall/hall/wait_estimates.h"
#include "webhall/http/attempt_limits.h"
#include "webhall/http/dashboard_logins.h"
#include "webhall/pages/page_options.h"

namespace webhall {

struct HallServices {
  explicit HallServices(PageOptions o)
      : options(std::move(o)),
        tickets(std::max(1, options.tickets_per_minute), std::chrono::seconds(60)),
        dashboard_logins(options.dashboard_session) {}

  void Log(const std::string& text, int level) const { LogTo(options.log, text, level); }

  // The statistics worker's connection, opened on first use and again after a failure was
  // dropped (statistics_db.reset()); null when it cannot be opened. On that worker only.
  CADODatabase* StatisticsDb() {
    if (!statistics_db && !options.db_connection.empty()) {
      statistics_db = std::make_unique<CADODatabase>();
      if (!statistics_db->Open(options.db_connection)) statistics_db.reset();
    }
    return statistics_db.get();
  }

  // Failed passwords: the first wait a second, doubling to about a minute.
  static constexpr std::chrono::seconds kFirstWait{1}, kLongestWait{64};
  // Password checks waiting for their worker; more are refused at once (each check is slow and
  // takes a large block of memory).
  static constexpr int kPasswordQueue = 8;

  const PageOptions options;
  FailureBackoff dashboard_failures{kFirstWait, kLongestWait};
  FailureBackoff staff_failures{kFirstWait, kLongestWait};
  RateWindow tickets;
  DashboardLogins dashboard_logins;
  RateWindow ticket_pages{60, std::chrono::seconds(60)};  // a phone's ticket page and its code
  TicketTokens ticket_tokens{100000};
  HallHub hub;
  WaitEstimates estimates{hub, options.db_connection, options.log};
  std::atomic<int> passwords_waiting{0};
  std::unique_ptr<CADODatabase> statistics_db;  // opened and used by the statistics worker only
  std::unique_ptr<CADODatabase> accounts_db;    // read-only, by the password worker only
  std::unique_ptr<CADODatabase> admin_db;       // writable, by the administration worker only

  boost::asio::io_context io;              // the network: sessions, links to the server
  boost::asio::thread_pool statistics{1};  // the day's figures from the database
  boost::asio::thread_pool speech{1};      // espeak-ng
  boost::asio::thread_pool passwords{1};   // one dashboard password check at a time
  boost::asio::thread_pool admin{1};       // the administration's changes, one at a time
};

}  // namespace webhall
