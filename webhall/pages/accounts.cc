/*
 * Decides which login may do what and carries out changes to accounts. ChangeAccount checks the
 * form's values before it touches the database, then reads the accounts, applies one operation and
 * appends the audit row inside a transaction. AdoptDashboardPassword creates the first account
 * from an existing hash.
 */
#include "webhall/pages/accounts.h"

#include <ctime>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/transaction.h"
#include "common/stores/audit_store.h"
#include "webhall/http/web_text.h"

namespace webhall {

using qms::stores::Account;
using qms::stores::AccountRole;
using qms::stores::AccountStore;
using qms::stores::AuditEntry;
using qms::stores::AuditStore;
using qms::stores::RoleFromText;
using qms::stores::RoleText;

Status AccessStatus(const std::optional<WebLogin>& login, Need need) {
  if (!login) return Status::unauthorized;
  if (need == Need::kAdministrator && login->role != AccountRole::kAdministrator) {
    return Status::forbidden;
  }
  return Status::ok;
}

// Any status but unauthorized gets the text for a missing administrator role, so call this for
// refusals only.
std::string AccessReason(Status status) {
  return status == Status::unauthorized ? "请先登录" : "主管只能查看，不能修改（需要管理员账户）";
}

namespace {

// Counted in bytes: ten Chinese characters of three bytes each fit, eleven do not.
constexpr std::size_t kLongestName = 32;
constexpr std::size_t kShortestPassword = 6, kLongestPassword = 128;

// Returns false so that a check can refuse in one statement; `reason` must not be null.
bool Refuse(std::string* reason, std::string text) {
  *reason = std::move(text);
  return false;
}

// The account's state as the audit trail shows it; never its password.
std::string Described(const std::optional<Account>& a) {
  // No account gives an empty text, so an added account has an empty "before" and a removed one an
  // empty "after".
  return a ? "角色 " + std::string(RoleText(a->role)) : "";
}

}  // namespace

bool ChangeAccount(CADODatabase& db, const Actor& actor, const AccountChange& change,
                   std::string* reason) {
  const AccountStore accounts(&db);
  if (change.name.empty() || change.name.size() > kLongestName ||
      !IsSafeText(change.name, kLongestName)) {
    return Refuse(reason, "账户名不能为空，最多 32 字节，且不能含控制字符");
  }
  const bool needs_password = change.op == "add" || change.op == "reset";
  if (needs_password && (change.password.size() < kShortestPassword ||
                         !IsSafeText(change.password, kLongestPassword))) {
    return Refuse(reason, "密码至少 6 个字符，最多 128 字节");
  }
  const auto role = RoleFromText(change.role);
  // Past this point `role` has a value for "add" and "role"; the other operations must not
  // dereference it.
  if ((change.op == "add" || change.op == "role") && !role) {
    return Refuse(reason, "角色应为 管理员 或 主管");
  }

  // Begun before the list is read, so the last-administrator count and the write that relies on it
  // share one transaction.
  CTransaction tx(db);
  if (!tx.ok()) return Refuse(reason, "无法写入排队数据库");
  std::vector<Account> all;
  if (!accounts.List(&all)) return Refuse(reason, "无法读取排队数据库");
  std::optional<Account> before;
  int administrators = 0;
  for (const Account& a : all) {
    if (a.name == change.name) before = a;
    if (a.role == AccountRole::kAdministrator) ++administrators;
  }
  // With one administrator, removing that account or making it 主管 is refused, but setting 管理员
  // again passes. With two, either may go.
  const bool last_administrator =
      before && before->role == AccountRole::kAdministrator && administrators <= 1;

  CDbStatus done;
  std::optional<Account> after = before;
  if (change.op == "add") {
    if (before) return Refuse(reason, "账户 " + change.name + " 已存在");
    done = accounts.Set(change.name, change.password, *role);
    after = Account{change.name, *role, std::time(nullptr)};
  } else if (change.op == "reset") {
    if (!before) return Refuse(reason, "没有账户 " + change.name);
    done = accounts.Set(change.name, change.password, before->role);
  } else if (change.op == "role") {
    if (!before) return Refuse(reason, "没有账户 " + change.name);
    if (last_administrator && *role != AccountRole::kAdministrator) {
      return Refuse(reason, "不能取消最后一个管理员");
    }
    done = accounts.SetRole(change.name, *role);
    after->role = *role;
  } else if (change.op == "remove") {
    if (!before) return Refuse(reason, "没有账户 " + change.name);
    if (last_administrator) return Refuse(reason, "不能删除最后一个管理员");
    done = accounts.Remove(change.name);
    after.reset();
  } else {
    return Refuse(reason, "未知的操作");
  }
  if (!done) return Refuse(reason, "无法写入排队数据库");

  AuditEntry entry;
  entry.when = std::time(nullptr);
  entry.account = actor.account;
  entry.address = actor.address;
  entry.what = "账户 " + change.name;
  entry.before = Described(before);
  entry.after = Described(after);
  // A reset keeps the role, so "before" and "after" would otherwise read the same.
  if (change.op == "reset") entry.after += "，密码已重设";
  // Commit is reached only when the audit row was appended; no change is committed without its
  // row.
  if (!AuditStore(&db).Append(&entry) || !tx.Commit()) {
    return Refuse(reason, "无法写入排队数据库");
  }
  return true;
}

bool AdoptDashboardPassword(CADODatabase& db, const std::string& hash, std::string* error) {
  // False with *error untouched means there was nothing to adopt: no hash, or accounts already
  // exist.
  if (hash.empty()) return false;
  const AccountStore accounts(&db);
  std::vector<Account> all;
  if (CDbStatus s = accounts.List(&all); !s) {
    *error = s.message();
    return false;
  }
  if (!all.empty()) return false;
  // The value is already a hash, so it goes in through AddHashed and not through Set, which takes
  // a password.
  if (CDbStatus s = accounts.AddHashed("admin", hash, AccountRole::kAdministrator); !s) {
    *error = s.message();
    return false;
  }
  return true;
}

}  // namespace webhall
