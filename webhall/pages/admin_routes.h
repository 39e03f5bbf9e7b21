// The routes of the browser administration: the accounts page and the audit page, the account
// changes and the audit trail's rows, and the guard every such request passes (the login's role
// against what the request needs). Everything that touches the database runs on the
// administration's worker, the only user of the writable connection.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <optional>

#include "webhall/pages/accounts.h"
#include "webhall/pages/routes.h"

namespace webhall {

// The request's login when it may go on; otherwise nullopt, and the refusal (401 or 403 with a
// Chinese reason) has been sent.
std::optional<WebLogin> Guard(HallServices& hall, RouteCall& c, Need need);

void AdminPage(HallServices& hall, RouteCall& c);    // /accounts (管理员), /audit (any login)
void WhoAmI(HallServices& hall, RouteCall& c);       // GET /api/me
void AccountList(HallServices& hall, RouteCall& c);  // GET /api/accounts
void AccountEdit(HallServices& hall, RouteCall& c);  // POST /api/accounts: op, name, password, role
void AuditRows(HallServices& hall, RouteCall& c);    // GET /api/audit?from=YYYY-MM-DD&to=YYYY-MM-DD
void QueueList(HallServices& hall, RouteCall& c);    // GET /api/admin/queues (any login)
void QueueEdit(HallServices& hall,
               RouteCall& c);  // POST /api/admin/queues (管理员): see ChangeQueue
void CounterList(HallServices& hall, RouteCall& c);  // GET /api/admin/counters (any login)
void CounterEdit(HallServices& hall,
                 RouteCall& c);  // POST /api/admin/counters (管理员): see ChangeCounter
void StafferList(HallServices& hall,
                 RouteCall& c);  // GET /api/admin/staff (any login); never a password
void StafferEdit(HallServices& hall,
                 RouteCall& c);  // POST /api/admin/staff (管理员): see ChangeStaffer
void SettingsGet(HallServices& hall, RouteCall& c);  // GET /api/admin/settings (any login)
void SettingsEdit(HallServices& hall,
                  RouteCall& c);  // POST /api/admin/settings (管理员): see ChangeHallSettings
// GET /api/admin/media?kind=queue|counter&id=ID (any login): the slices and the placeholders.
void MediaGet(HallServices& hall, RouteCall& c);
void MediaEdit(HallServices& hall,
               RouteCall& c);  // POST /api/admin/media (管理员): see ChangeMedia
// GET /api/admin/ticket.png?queue=ID (any login): the queue's ticket drawn by the renderer.
void TicketPreview(HallServices& hall, RouteCall& c);

}  // namespace webhall
