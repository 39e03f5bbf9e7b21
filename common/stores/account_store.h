// AccountStore: the accounts of the browser administration (web_account): a name, the Argon2id
// hash of the password exactly as typed, and a role — 管理员, who may change the hall, or 主管, who
// may see the dashboard and the reports. No password is kept, logged or put into an error text.
//
// A thin handle on a CADODatabase, like the other stores: one thread at a time.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_status.h"

class CADODatabase;

namespace qms::stores {

enum class AccountRole { kAdministrator, kSupervisor };

// "管理员" and "主管", the stored and shown forms.
std::string_view RoleText(AccountRole role);
std::optional<AccountRole> RoleFromText(std::string_view text);

struct Account {
  std::string name;
  AccountRole role = AccountRole::kSupervisor;
  std::time_t made = 0;
};

class AccountStore {
 public:
  explicit AccountStore(CADODatabase* db) : db_(db) {}

  // Makes the account, or gives an existing one a new password and role (a reset). Refused
  // with a reason for an empty name or password.
  CDbStatus Set(std::string_view name, std::string_view password, AccountRole role) const;
  // Adds the account with a stored hash as it is (a password hashed elsewhere in the same form,
  // such as the dashboard's); refused when the name is taken or the text is not such a hash.
  CDbStatus AddHashed(std::string_view name, std::string_view hash, AccountRole role) const;
  CDbStatus SetRole(std::string_view name, AccountRole role) const;
  // Refused when the account does not exist.
  CDbStatus Remove(std::string_view name) const;

  // The account when the name exists and the password matches its hash; nullopt otherwise,
  // a failed statement included (the reason in *status when given).
  std::optional<Account> Verify(std::string_view name, std::string_view password,
                                CDbStatus* status = nullptr) const;
  // All accounts by name.
  CDbStatus List(std::vector<Account>* out) const;
  // How many accounts have the role (the last administrator is not to be removed).
  CDbStatus Count(AccountRole role, int* out) const;

 private:
  CDbStatus Find(std::string_view name, std::optional<Account>* out, std::string* hash) const;

  CADODatabase* db_;
};

}  // namespace qms::stores
