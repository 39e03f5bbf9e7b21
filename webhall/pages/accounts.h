// The browser administration's accounts as webhall uses them: who may do what (the access rule of
// every guarded request), the account changes of the accounts page with their audit rows, and the
// dashboard password taken over as the first administrator. Free functions; each change runs on
// the one connection it is given (the administration's worker).
#pragma once

#include "webhall/pages/layer_guard.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/db/db_status.h"
#include "common/stores/account_store.h"
#include "webhall/http/dashboard_logins.h"
#include "webhall/http/http_reply.h"

class CADODatabase;

namespace webhall {

// What a request needs: any logged-in account (the dashboard, reports, the audit trail) or an
// administrator (every change and the pages that make them).
enum class Need { kLogin, kAdministrator };

// 200 when `login` may make the request, 401 without a login, 403 for a 主管 asking for a change.
Status AccessStatus(const std::optional<WebLogin>& login, Need need);
// The Chinese reason of a refused access.
std::string AccessReason(Status status);

// One change on the accounts page. `op`: "add" (a new account), "reset" (a new password, the role
// kept), "role", "remove". Refused with a Chinese reason in *reason: an unknown op or role, a name
// that is empty, too long or taken, a password shorter than 6 characters, an account that does
// not exist, and removing or demoting the last 管理员. A change and its audit row are written in
// one transaction.
struct AccountChange {
  std::string op, name, password, role;
};
struct Actor {
  std::string account, address;  // who asks, and from where
};
bool ChangeAccount(CADODatabase& db, const Actor& actor, const AccountChange& change,
                   std::string* reason);

// When there are no accounts yet and a dashboard password hash exists, it becomes the account
// "admin" with the role 管理员. True when it did; *error holds why not when it failed.
bool AdoptDashboardPassword(CADODatabase& db, const std::string& hash, std::string* error);

}  // namespace webhall
