// AdminRoutes: the routes of the browser administration: the accounts page, the audit page and
// /admin, the account and configuration changes and the audit trail's rows, and the guard every
// such request passes (the login's role against what the request needs). Everything that touches
// the database runs on the administration's worker, the only user of the writable connection.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <optional>

#include "webhall/http/dashboard_logins.h"
#include "webhall/http/route_table.h"
#include "webhall/pages/accounts.h"
#include "webhall/pages/config_admin.h"
#include "webhall/pages/db_worker.h"
#include "webhall/pages/page_files.h"

class CWlLog;

namespace webhall {

class AdminRoutes {
 public:
  // `admin_connection`: the database, writable, for the changes; empty: no changes.
  AdminRoutes(DashboardLogins& logins, const PageFiles& files, std::string admin_connection,
              CWlLog* log);
  void AddRoutes(RouteTable& table);
  // Waits for the change in progress.
  void Join() { admin_.Join(); }

 private:
  // A request's answer from the administration's connection (503 without one; a 503 drops it, so
  // that the next request opens it again).
  using AdminWork = std::function<Response(CADODatabase& db, const Request& req)>;
  void OnAdminWorker(RouteCall& c, AdminWork work);
  // The request's login when it may go on; otherwise nullopt, and the refusal (401 or 403 with a
  // Chinese reason) has been sent.
  std::optional<WebLogin> Guard(RouteCall& c, Need need);
  using ConfigChange = bool (*)(CADODatabase&, const Actor&, const Form&, std::string*);
  void ConfigEdit(RouteCall& c, ConfigChange change, std::string_view noun);
  // GET of every record of one kind, each made a JSON object by `row`.
  template <class Record, class Load, class Row>
  void ConfigList(RouteCall& c, Load load, Row row, const char* key);

  void AdminPage(RouteCall& c);     // /accounts (管理员), /audit and /admin (any login)
  void WhoAmI(RouteCall& c);        // GET /api/me
  void AccountList(RouteCall& c);   // GET /api/accounts
  void AccountEdit(RouteCall& c);   // POST /api/accounts: op, name, password, role
  void AuditRows(RouteCall& c);     // GET /api/audit?from=YYYY-MM-DD&to=YYYY-MM-DD
  void QueueList(RouteCall& c);     // GET /api/admin/queues (any login)
  void QueueEdit(RouteCall& c);     // POST /api/admin/queues (管理员): see ChangeQueue
  void CounterList(RouteCall& c);   // GET /api/admin/counters (any login)
  void CounterEdit(RouteCall& c);   // POST /api/admin/counters (管理员): see ChangeCounter
  void StafferList(RouteCall& c);   // GET /api/admin/staff (any login); never a password
  void StafferEdit(RouteCall& c);   // POST /api/admin/staff (管理员): see ChangeStaffer
  void SettingsGet(RouteCall& c);   // GET /api/admin/settings (any login)
  void SettingsEdit(RouteCall& c);  // POST /api/admin/settings (管理员): see ChangeHallSettings
  // GET /api/admin/media?kind=queue|counter&id=ID (any login): the slices and the placeholders.
  void MediaGet(RouteCall& c);
  void MediaEdit(RouteCall& c);  // POST /api/admin/media (管理员): see ChangeMedia
  // GET /api/admin/ticket.png?queue=ID (any login): the queue's ticket drawn by the renderer.
  void TicketPreview(RouteCall& c);

  DashboardLogins& logins_;
  const PageFiles& files_;
  CWlLog* const log_;
  DbWorker admin_;  // the only user of the writable connection
};

}  // namespace webhall
