// DashboardLogins: the logged-in browsers of the dashboard and the administration, one random
// token each (the "webhall_session" cookie) with the account and role it was given to. A token
// lives `lifetime` after its last use. Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "common/base/thread_annotations.h"
#include "common/stores/account_store.h"

namespace webhall {

struct WebLogin {
  std::string account;
  qms::stores::AccountRole role = qms::stores::AccountRole::kSupervisor;
};

class DashboardLogins {
 public:
  explicit DashboardLogins(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

  // A new login's token.
  std::string Add(WebLogin login);
  // Valid and used now: its life starts again.
  std::optional<WebLogin> Use(const std::string& token);
  // Valid, without counting as a use.
  bool Alive(const std::string& token);
  void Remove(const std::string& token);
  // Ends every login of the account (removed) or gives them its new role.
  void Forget(const std::string& account);
  void SetRole(const std::string& account, qms::stores::AccountRole role);

 private:
  using Clock = std::chrono::steady_clock;
  const std::chrono::seconds lifetime_;
  qms::Mutex mutex_;
  struct Entry {
    Clock::time_point expiry;
    WebLogin login;
  };
  std::map<std::string, Entry> tokens_ QMS_GUARDED_BY(mutex_);
};

}  // namespace webhall
