// Limits on what one address may try: FailureBackoff for passwords (each failure doubles the
// time the address must wait before its next attempt) and RateWindow for kiosk tickets (at most
// N in any window). Both answer at once, so that a refused request is never held open. Keys are
// peer addresses as text; entries that no longer matter are forgotten as new ones come, so a
// flood of addresses cannot grow them without bound. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "common/base/thread_annotations.h"

namespace webhall {

using LimitClock = std::chrono::steady_clock;

class FailureBackoff {
 public:
  // After the k-th failure in a row the address waits first_wait * 2^(k-1), at most max_wait.
  FailureBackoff(std::chrono::seconds first_wait, std::chrono::seconds max_wait)
      : first_wait_(first_wait), max_wait_(max_wait) {}

  enum class Outcome {
    kSucceeded,  // the address starts afresh
    kFailed,     // a wrong password: the address waits
    kNoAnswer,   // nothing was checked (the server was away): counts neither way
  };

  // An address may have one attempt running at a time, and none while it must wait: Begin
  // reserves the attempt, or refuses it with the seconds to wait.
  bool Begin(const std::string& key, int& wait_seconds,
             LimitClock::time_point now = LimitClock::now());
  // Ends the reserved attempt. Returns the wait a failure set (0 otherwise), for the log.
  int End(const std::string& key, Outcome outcome, LimitClock::time_point now = LimitClock::now());

 private:
  struct Entry {
    int failures = 0;
    bool running = false;
    LimitClock::time_point blocked_until{};
  };
  void Forget(LimitClock::time_point now) QMS_REQUIRES(mutex_);

  const std::chrono::seconds first_wait_, max_wait_;
  qms::Mutex mutex_;
  std::map<std::string, Entry> entries_ QMS_GUARDED_BY(mutex_);
};

class RateWindow {
 public:
  RateWindow(int limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

  // True and counted when the address has had fewer than `limit` in the last window; otherwise
  // false with the seconds until its oldest one leaves the window.
  bool Take(const std::string& key, int& wait_seconds,
            LimitClock::time_point now = LimitClock::now());

 private:
  const int limit_;
  const std::chrono::seconds window_;
  qms::Mutex mutex_;
  std::map<std::string, std::deque<LimitClock::time_point>> taken_ QMS_GUARDED_BY(mutex_);
};

// Failed passwords: the first wait a second, doubling to about a minute.
inline constexpr std::chrono::seconds kFirstPasswordWait{1}, kLongestPasswordWait{64};

// "登录失败次数过多，请 N 秒后再试"
std::string WaitText(int seconds);

}  // namespace webhall
