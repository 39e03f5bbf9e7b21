/*
 * Reads and writes the web_account rows and turns them into Account values, with each statement
 * run on the shared connection. Find is the common lookup: Set and AddHashed use it to tell a new
 * name from a taken one, and Verify uses it to fetch the hash to check. Set hands new names on to
 * AddHashed, so there is a single insert. Refusals and engine errors both come back as a failed
 * CDbStatus, while a name that is not found is a successful lookup without an account.
 */
#include "common/stores/account_store.h"

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/password.h"

namespace qms::stores {
namespace {

// These texts are written to a_role and compared again on reading. If the administrator text
// changed, rows stored earlier would no longer match and their accounts would read as supervisors.
constexpr std::string_view kAdministrator = "管理员";
constexpr std::string_view kSupervisor = "主管";

CDbStatus Refused(std::string reason) {
  return CDbStatus(CADOException(-1, std::move(reason)));
}

// Needs a_name, a_role and a_time_made in the current row. The hash is left to Find, so an Account
// never carries it. A null time becomes 0.
Account ReadAccount(const CADORecordset& rs) {
  Account a;
  std::string role;
  CDbTime made;
  rs.GetFieldValue("a_name", a.name);
  rs.GetFieldValue("a_role", role);
  rs.GetFieldValue("a_time_made", made);
  // A role text nobody wrote here grants the lesser rights.
  a.role = RoleFromText(role).value_or(AccountRole::kSupervisor);
  a.made = made.value_or(0);
  return a;
}

}  // namespace

std::string_view RoleText(AccountRole role) {
  return role == AccountRole::kAdministrator ? kAdministrator : kSupervisor;
}

std::optional<AccountRole> RoleFromText(std::string_view text) {
  if (text == kAdministrator) return AccountRole::kAdministrator;
  if (text == kSupervisor) return AccountRole::kSupervisor;
  return std::nullopt;
}

CDbStatus AccountStore::Find(std::string_view name, std::optional<Account>* out,
                             std::string* hash) const {
  CADORecordset rs(db_);
  if (!rs.Open("select * from web_account where a_name=?", {std::string(name)})) {
    return CDbStatus(rs.last_error());
  }
  // Cleared only after the statement ran, so a failure leaves *out as it was. An unknown name then
  // gives an ok status and an empty *out.
  out->reset();
  if (rs.IsEOF()) return CDbStatus();
  *out = ReadAccount(rs);
  if (hash != nullptr) rs.GetFieldValue("a_password", *hash);
  return CDbStatus();
}

CDbStatus AccountStore::Set(std::string_view name, std::string_view password,
                            AccountRole role) const {
  if (name.empty()) return Refused("an account needs a name");
  if (password.empty()) return Refused("an account needs a password");
  // Hashed before the database is touched, so a failure here leaves an existing password in force.
  const std::string hash = qms::db::HashExactPassword(password);
  if (hash.empty()) return Refused("the password hash could not be made");
  std::optional<Account> existing;
  if (CDbStatus s = Find(name, &existing, nullptr); !s) return s;
  if (existing) {
    // a_time_made is not written, so a reset keeps the time the account was made.
    return qms::db::Exec(*db_, "update web_account set a_password=?, a_role=? where a_name=?",
                         {hash, std::string(RoleText(role)), std::string(name)});
  }
  return AddHashed(name, hash, role);
}

CDbStatus AccountStore::AddHashed(std::string_view name, std::string_view hash,
                                  AccountRole role) const {
  if (name.empty()) return Refused("an account needs a name");
  if (!qms::db::IsPasswordHash(hash)) return Refused("not a password hash");
  std::optional<Account> existing;
  if (CDbStatus s = Find(name, &existing, nullptr); !s) return s;
  if (existing) return Refused("the account " + std::string(name) + " exists");
  return qms::db::Exec(
      *db_, "insert into web_account (a_name, a_password, a_role, a_time_made) values (?, ?, ?, ?)",
      {std::string(name), std::string(hash), std::string(RoleText(role)),
       CDbTime(std::time(nullptr))});
}

CDbStatus AccountStore::SetRole(std::string_view name, AccountRole role) const {
  CDbStatus s = qms::db::Exec(*db_, "update web_account set a_role=? where a_name=?",
                              {std::string(RoleText(role)), std::string(name)});
  // An update that matches no row still succeeds; only the row count shows that the name is
  // unknown.
  if (s && db_->GetAffectedRows() == 0) return Refused("no account " + std::string(name));
  return s;
}

CDbStatus AccountStore::Remove(std::string_view name) const {
  CDbStatus s = qms::db::Exec(*db_, "delete from web_account where a_name=?", {std::string(name)});
  if (s && db_->GetAffectedRows() == 0) return Refused("no account " + std::string(name));
  return s;
}

std::optional<Account> AccountStore::Verify(std::string_view name, std::string_view password,
                                            CDbStatus* status) const {
  std::optional<Account> account;
  std::string hash;
  CDbStatus s = Find(name, &account, &hash);
  if (status != nullptr) *status = s;
  // With an ok status, nullopt means an unknown name or a wrong password; with a failed one, the
  // check could not be made.
  if (!s || !account || !qms::db::VerifyExactPassword(hash, password)) return std::nullopt;
  return account;
}

CDbStatus AccountStore::List(std::vector<Account>* out) const {
  CADORecordset rs(db_);
  if (!rs.Open("select a_name, a_role, a_time_made from web_account order by a_name", {})) {
    return CDbStatus(rs.last_error());
  }
  out->clear();
  for (; !rs.IsEOF(); rs.MoveNext()) out->push_back(ReadAccount(rs));
  return CDbStatus();
}

CDbStatus AccountStore::Count(AccountRole role, int* out) const {
  CADORecordset rs(db_);
  if (!rs.Open("select count(*) as n from web_account where a_role=?",
               {std::string(RoleText(role))})) {
    return CDbStatus(rs.last_error());
  }
  *out = 0;
  if (!rs.IsEOF()) rs.GetFieldValue("n", *out);
  return CDbStatus();
}

}  // namespace qms::stores
