// CDashboardLogins: the dashboard's logged-in browsers, one random token each (the
// "webhall_session" cookie). A token lives `lifetime` after its last use. Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "common/base/thread_annotations.h"

namespace webhall {

class CDashboardLogins {
 public:
  explicit CDashboardLogins(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

  // A new login's token.
  std::string Add();
  // Valid and used now: its life starts again.
  bool Use(const std::string& token);
  // Valid, without counting as a use.
  bool Alive(const std::string& token);
  void Remove(const std::string& token);

 private:
  using Clock = std::chrono::steady_clock;
  const std::chrono::seconds lifetime_;
  qms::Mutex mutex_;
  std::map<std::string, Clock::time_point> tokens_ QMS_GUARDED_BY(mutex_);  // token -> expiry
};

}  // namespace webhall
