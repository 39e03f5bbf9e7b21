// DashboardRoutes: the dashboard's requests: the login of its accounts (POST /api/login, checked
// on a worker of its own, one password at a time, as each check takes a large block of memory;
// failed passwords make their address wait, doubling to about a minute), the logout, and a day's
// figures and ratings (/api/stats, /api/ratings?date=YYYY-MM-DD) read on the statistics worker.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <atomic>
#include <optional>
#include <string>

#include "webhall/hall/wait_estimates.h"
#include "webhall/http/attempt_limits.h"
#include "webhall/http/dashboard_logins.h"
#include "webhall/http/https_origin.h"
#include "webhall/http/route_table.h"
#include "webhall/pages/db_worker.h"

class CWlLog;

namespace webhall {

class DashboardRoutes {
 public:
  // `dashboard_hash`: the dashboard password's hash, the account "admin" while there are no
  // accounts; `accounts_connection`: the database the accounts are read from (read-only).
  // `https`: whether a login came by https, for its cookie's Secure flag.
  DashboardRoutes(DashboardLogins& logins, DbWorker& statistics, WaitEstimates& estimates,
                  std::string dashboard_hash, std::string accounts_connection,
                  const HttpsOrigin& https, CWlLog* log);
  void AddRoutes(RouteTable& table);
  // Waits for the password check in progress.
  void Join() { passwords_.Join(); }

  // Password checks waiting for their worker; more are refused at once.
  static constexpr int kPasswordQueue = 8;

 private:
  void Login(RouteCall& c);
  void Logout(RouteCall& c);
  void Stats(RouteCall& c);
  void Ratings(RouteCall& c);
  // The day a figures request asks for; nullopt when refused (no login, a bad date).
  std::optional<std::string> DayAsked(RouteCall& c);
  std::optional<WebLogin> CheckPassword(CADODatabase* db, std::string name,
                                        const std::string& password);
  std::optional<WebLogin> DashboardLogin(const std::string& name,
                                         const std::string& password) const;

  DashboardLogins& logins_;
  DbWorker& statistics_;
  WaitEstimates& estimates_;
  const std::string dashboard_hash_;
  const HttpsOrigin& https_;
  CWlLog* const log_;
  FailureBackoff failures_{kFirstPasswordWait, kLongestPasswordWait};
  std::atomic<int> passwords_waiting_{0};
  DbWorker passwords_;  // one check at a time, on the accounts' read-only connection
};

}  // namespace webhall
