#include "qserver/net/connection_limits.h"

#include <sys/resource.h>

#include <algorithm>

int ConnectionLimits::TotalFromDescriptorLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024 - kReserve;
  // A hand-run server starts with the shell's soft limit (often 1,024); the hard limit is what
  // the administrator allows, and this process needs no select() that would mind more.
  constexpr rlim_t kWanted = 65536;
  const rlim_t want = files.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, files.rlim_max);
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < want) {
    rlimit raised = files;
    raised.rlim_cur = want;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  const rlim_t cur = files.rlim_cur == RLIM_INFINITY ? kWanted : files.rlim_cur;
  return std::max<int>(16, static_cast<int>(std::min<rlim_t>(cur, 1 << 20)) - kReserve);
}

ConnectionLimits::Verdict ConnectionLimits::Admit(const std::string& address) {
  if (held_ >= total_) return Verdict::kTotalFull;
  auto it = by_address_.find(address);
  if (it != by_address_.end() && it->second >= per_address_) return Verdict::kAddressFull;
  if (it == by_address_.end()) it = by_address_.emplace(address, 0).first;
  ++it->second;
  ++held_;
  return Verdict::kAdmitted;
}

void ConnectionLimits::Release(const std::string& address) {
  auto it = by_address_.find(address);
  if (it == by_address_.end()) return;
  --held_;
  if (--it->second <= 0) by_address_.erase(it);
}
