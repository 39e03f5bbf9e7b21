/*
 * Decides whether an address may try again now, and if not, how many seconds it should wait.
 * FailureBackoff works in pairs: a Begin that returns true reserves the attempt, and End must
 * follow, or the address stays refused. RateWindow needs a single call, Take, which both asks and
 * counts.
 */
#include "webhall/http/attempt_limits.h"

#include <algorithm>

namespace webhall {

std::string WaitText(int seconds) {
  return "登录失败次数过多，请 " + std::to_string(seconds) + " 秒后再试";
}

namespace {

int SecondsUntil(LimitClock::time_point then, LimitClock::time_point now) {
  // Rounded up and at least 1, so 200 ms gives 1 and nobody is told to wait 0 seconds.
  const auto left = std::chrono::ceil<std::chrono::seconds>(then - now).count();
  return static_cast<int>(std::max<decltype(left)>(left, 1));
}

// Entries kept before the stale ones are looked for.
constexpr std::size_t kManyKeys = 4096;

}  // namespace

bool FailureBackoff::Begin(const std::string& key, int& wait_seconds, LimitClock::time_point now) {
  qms::MutexLock lock(mutex_);
  // Before the lookup below, since it erases entries and could end the reference.
  if (entries_.size() >= kManyKeys) Forget(now);
  Entry& e = entries_[key];
  if (e.blocked_until > now) {
    wait_seconds = SecondsUntil(e.blocked_until, now);
    return false;
  }
  if (e.running) {  // its last attempt is still being checked
    wait_seconds = 1;
    return false;
  }
  e.running = true;
  wait_seconds = 0;
  return true;
}

int FailureBackoff::End(const std::string& key, Outcome outcome, LimitClock::time_point now) {
  qms::MutexLock lock(mutex_);
  Entry& e = entries_[key];
  e.running = false;
  if (outcome == Outcome::kSucceeded) {
    entries_.erase(key);
    return 0;
  }
  if (outcome == Outcome::kNoAnswer) return 0;
  e.failures = std::min(e.failures + 1, 30);
  auto wait = first_wait_;
  // With a first wait of 1 second, the third failure doubles twice: 1, 2, 4.
  for (int i = 1; i < e.failures && wait < max_wait_; ++i) wait *= 2;
  wait = std::min(wait, max_wait_);
  e.blocked_until = now + wait;
  return static_cast<int>(wait.count());
}

void FailureBackoff::Forget(LimitClock::time_point now) {
  // An address quiet for a whole longest wait past its block starts afresh.
  for (auto it = entries_.begin(); it != entries_.end();) {
    // A running entry is kept, as its End is still to come.
    if (!it->second.running && it->second.blocked_until + max_wait_ < now) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool RateWindow::Take(const std::string& key, int& wait_seconds, LimitClock::time_point now) {
  qms::MutexLock lock(mutex_);
  if (taken_.size() >= kManyKeys) {
    for (auto it = taken_.begin(); it != taken_.end();) {
      // The last time is the newest; once it has left the window, the whole entry is out of date.
      if (it->second.empty() || it->second.back() + window_ <= now) {
        it = taken_.erase(it);
      } else {
        ++it;
      }
    }
  }
  auto& times = taken_[key];
  while (!times.empty() && times.front() + window_ <= now) times.pop_front();
  // A refused try is not stored, so asking again does not lengthen the wait.
  if (static_cast<int>(times.size()) >= limit_) {
    wait_seconds = SecondsUntil(times.front() + window_, now);
    return false;
  }
  times.push_back(now);
  wait_seconds = 0;
  return true;
}

}  // namespace webhall
